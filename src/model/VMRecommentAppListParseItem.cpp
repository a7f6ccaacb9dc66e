/*
 * Collects apps while the XML is being walked: an "app" start opens an item, text inside it fills
 * the item, and the "app" end moves it to the list. recommentAppItem carries the state between
 * these callbacks.
 */
#include "model/VMRecommentAppListParseItem.h"

VMRecommentAppListParseItem::VMRecommentAppListParseItem(std::string data)
    : VMBaseItem(std::move(data))
{
}

void VMRecommentAppListParseItem::didStartElement(const std::string& name,
                                                  const std::map<std::string, std::string>& attributes)
{
    VMBaseItem::didStartElement(name, attributes);
    // A second "app" start before an end replaces the item in progress, which then never reaches
    // appList.
    if (name == "app")
        recommentAppItem = std::make_shared<VMRecommentAppItem>(attributes);
}

void VMRecommentAppListParseItem::foundCharacters(const std::string& wholeText)
{
    // Text outside an app, or without a current element, is dropped.
    if (!recommentAppItem || !elementName())
        return;
    const std::string& element = *elementName();
    if (element == "app_name")
        recommentAppItem->name = wholeText;
    else if (element == "pic_url")
        recommentAppItem->picUrl = wholeText;
    else if (element == "down_url")
        recommentAppItem->downUrl = wholeText;
    else if (element == "intro")
        recommentAppItem->introducion = wholeText;
}

void VMRecommentAppListParseItem::didEndElement(const std::string& name, const std::string& text)
{
    VMBaseItem::didEndElement(name, text);
    if (name != "app" || !recommentAppItem)
        return;
    if (!appList)
        appList.emplace();
    // Moving the pointer out leaves no open item, so later text cannot alter an app already
    // listed.
    appList->push_back(std::move(recommentAppItem));
    recommentAppItem.reset();
}
