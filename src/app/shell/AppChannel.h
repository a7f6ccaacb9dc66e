// The distribution channel ("QID" of Info.plist) and what goes with it: the
// push-service key, the remote property that holds the online version and the
// store page of the update alert, plus the outside services' keys. Every key
// is a deployment setting of velmoraSetting.plist ("" until a deployment sets
// it); the default channel's push key is the share key ("umengShareKey").
// A missing or unlisted channel reads the default row. Any thread.
#pragma once

#include <string>

class AppChannel {
public:
    struct Row {
        const char* qid;
        const char* pushKeySetting;
        const char* versionProperty;
        const char* storePageKey;
    };

    // The channel text as Info.plist has it; "" when absent.
    static std::string qid();
    static const Row& row(const std::string& qid);

    static std::string pushKey(const std::string& qid);
    static std::string versionProperty(const std::string& qid) { return row(qid).versionProperty; }
    // The Info key of the row's store page, else the default edition's page.
    static std::string storePage(const std::string& qid);

    // A distribution setting by name ("weiboAppKey", "qqAppId", ...).
    static std::string key(const char* setting);
    // The redirect address of the Weibo handler: the API host's login page.
    static std::string weiboRedirect();
};
