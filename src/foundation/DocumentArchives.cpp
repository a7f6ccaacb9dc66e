#include "foundation/DocumentArchives.h"

#include "foundation/VMNSNULLCategory.h"
#include "foundation/WQExtension.h"
#include "platform/AppHome.h"
#include "platform/DiskWriter.h"

#include <string>

namespace {

using Json = nlohmann::json;

} // namespace

std::filesystem::path DocumentArchives::pathListWithName(std::string_view fileName)
{
    return platform::AppHome::documents() / std::string(fileName);
}

// The archives are handed to the disk writer: a sync of the disk on the
// caller's (mostly the main) thread could hold it for half a second, and the
// readers below see the new archive at once.
void DocumentArchives::recodeListAtDocuments(const platform::Codable* object, std::string_view fileName)
{
    if (object)
        handArchive(platform::KeyedArchiver::archivedData(*object), fileName);
}

void DocumentArchives::recodeListAtDocuments(const std::vector<const platform::Codable*>& list, std::string_view fileName)
{
    handArchive(platform::KeyedArchiver::archivedData(list), fileName);
}

bool DocumentArchives::recodeListAtDocuments(const nlohmann::json& value, std::string_view fileName)
{
    return value.is_null() || handArchive(platform::KeyedArchiver::archivedData(value), fileName);
}

bool DocumentArchives::handArchive(std::optional<std::vector<uint8_t>> bytes, std::string_view fileName)
{
    // A root the archiver refuses was logged by it; the old file stays.
    if (!bytes)
        return false;
    platform::DiskWriter::shared().write(pathListWithName(fileName), std::move(*bytes));
    return true;
}

std::optional<std::vector<std::shared_ptr<platform::Codable>>> DocumentArchives::localListWithFileName(std::string_view fileName)
{
    return platform::KeyedUnarchiver::unarchiveArrayWithFile(pathListWithName(fileName));
}

std::shared_ptr<platform::Codable> DocumentArchives::localObjectWithFileName(std::string_view fileName)
{
    return platform::KeyedUnarchiver::unarchiveObjectWithFile(pathListWithName(fileName));
}

std::optional<nlohmann::json> DocumentArchives::localJsonWithFileName(std::string_view fileName)
{
    auto value = platform::KeyedUnarchiver::unarchiveJsonWithFile(pathListWithName(fileName));
    if (fileName != "account_rechargeList")
        return value;
    // Only records at the going rate of 2000 points per unit count as recharges.
    Json records = Json::array();
    if (value && value->is_array()) {
        for (const auto& record : *value) {
            const int64_t money = VMNSNULLCategory::intValue(WQExtension::objectForKey(record, "money"));
            const int64_t point = VMNSNULLCategory::intValue(WQExtension::objectForKey(record, "point"));
            if (point != 0 && money / point == 2000)
                records.push_back(record);
        }
    }
    return records;
}
