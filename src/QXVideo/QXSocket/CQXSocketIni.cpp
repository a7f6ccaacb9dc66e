/*
 * Looks up one key in the relay settings file by scanning it line by line, and turns the result
 * into the relay's host and port. RelayHost goes through the lenient ReadText and RelayPort
 * through the strict ReadNumber, so a line that one accepts may be passed over by the other. Each
 * lookup opens the file itself and no state is kept between calls.
 */
#include "QXVideo/QXSocket/CQXSocketIni.h"

#include "QXVideo/CEngineSetting.h"
#include "QXVideo/EngineLog.h"

#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

namespace cohost {
namespace {

std::string Trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    // e is the index of the last character kept, hence the + 1: " IP " has b = 1 and e = 2, giving
    // two characters.
    return s.substr(b, e - b + 1);
}

// Only an absolute path is opened: a relative one would depend on whatever
// directory the process happens to run in.
bool OpenSettings(const std::string& astrPath, std::ifstream& aFile)
{
    if (astrPath.empty() || astrPath[0] != '/')
        return false;
    aFile.open(astrPath);
    return aFile.is_open();
}

} // namespace

std::string CQXSocketIni::ReadText(const std::string& astrPath, const char* apSection, const char* apKey,
                                   const std::string& astrDefault)
{
    std::ifstream oFile;
    if (!OpenSettings(astrPath, oFile))
        return astrDefault;
    std::string strLine;
    bool bInSection = false;
    while (std::getline(oFile, strLine)) {
        // The excess is dropped, not carried over as a line of its own.
        if (strLine.size() > 254)
            strLine.resize(254);
        std::string strTrimmed = Trim(strLine);
        if (strTrimmed.empty() || strTrimmed[0] == ';')
            continue;
        if (strTrimmed[0] == '[') {
            size_t iClose = strTrimmed.find(']');
            // Without a closing bracket the rest of the line is the name. A later section of the
            // same name is searched too, unlike in ReadNumber.
            std::string strName = Trim(strTrimmed.substr(1, iClose == std::string::npos ? std::string::npos : iClose - 1));
            bInSection = strcasecmp(strName.c_str(), apSection) == 0;
            continue;
        }
        if (!bInSection)
            continue;
        // Splits at the first "=", so the value may itself contain one.
        size_t iEq = strTrimmed.find('=');
        if (iEq == std::string::npos || strcasecmp(Trim(strTrimmed.substr(0, iEq)).c_str(), apKey) != 0)
            continue;
        std::string strValue = Trim(strTrimmed.substr(iEq + 1));
        // Needs two characters, so that a lone quote is not taken for a pair. Trimming came
        // before, so blanks inside the quotes stay.
        if (strValue.size() >= 2 && (strValue.front() == '"' || strValue.front() == '\'') && strValue.back() == strValue.front())
            strValue = strValue.substr(1, strValue.size() - 2);
        if (strValue.size() > 63)
            strValue.resize(63);
        // The first matching key decides, even when its value is empty; the default is for a key
        // that was not found.
        return strValue;
    }
    return astrDefault;
}

unsigned long CQXSocketIni::ReadNumber(const std::string& astrPath, const char* apSection, const char* apKey,
                                       unsigned long aulDefault)
{
    std::ifstream oFile;
    if (!OpenSettings(astrPath, oFile))
        return aulDefault;
    const std::string strSection = std::string("[") + apSection + "]";
    const std::string strKey = std::string(apKey) + "=";
    std::string strLine;
    bool bInSection = false;
    while (std::getline(oFile, strLine)) {
        if (strLine.size() > 255)
            strLine.resize(255);
        if (!bInSection) {
            // Only the start of the line is compared, so a carriage return left by getline does no
            // harm.
            bInSection = strLine.compare(0, strSection.size(), strSection) == 0;
            continue;
        }
        if (!strLine.empty() && strLine[0] == '[')
            return aulDefault; // the next section: the key is not in ours
        if (strLine.compare(0, strKey.size(), strKey) != 0)
            continue;
        const char* pValue = strLine.c_str() + strKey.size();
        char* pEnd = nullptr;
        errno = 0;
        // Base 0 picks the notation from the prefix: "8080" and "0x1F90" both give 8080, while
        // "010" gives 8. Parsing stops at the first character that does not fit. errno is cleared
        // beforehand because strtoul sets it on overflow but does not reset it on success.
        unsigned long ulValue = std::strtoul(pValue, &pEnd, 0);
        if (pEnd == pValue || errno != 0 || ulValue == 0)
            return aulDefault;
        return ulValue;
    }
    return aulDefault;
}

std::string CQXSocketIni::RelayHost()
{
    return ReadText(CEngineSetting::GetRelaySettingsPath(), "Server", "IP", CEngineSetting::GetDefaultRelayHost());
}

uint16_t CQXSocketIni::RelayPort(uint16_t ausDefaultPort)
{
    unsigned long ulPort = ReadNumber(CEngineSetting::GetRelaySettingsPath(), "Server", "Port", ausDefaultPort);
    // Checked before the cast, which would turn 70000 into 4464. Zero gets here only when the
    // default itself is 0.
    if (ulPort == 0 || ulPort > 65535) {
        EngineLog("CQXSocketIni::RelayPort 端口无效 %lu, 使用 %u", ulPort, ausDefaultPort);
        return ausDefaultPort;
    }
    return static_cast<uint16_t>(ulPort);
}

} // namespace cohost
