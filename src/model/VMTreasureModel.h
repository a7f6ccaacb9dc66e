// A treasure of the remote product list: picture, price, how many joined of
// how many, what is left, its page and its name. The list lives on the HTTP
// core (product_1_list); filled on the main thread.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

class VMTreasureModel {
public:
    // A new model from the dictionary ("thumb", "money", "canyurenshu",
    // "zongrenshu", "residue", "href", "name" with "&nbsp;" as blanks),
    // appended to the core's product_1_list; a dictionary that is not one
    // appends nothing.
    void setupTreasureModel(const nlohmann::json& dic);

    std::string imageUrl;
    std::string values;
    std::string alredy;
    std::string all;
    std::string exist;
    std::string href;
    std::string name;
};
