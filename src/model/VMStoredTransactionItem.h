// What both purchase managers keep of a pending App Store transaction in the
// shared "path_tansactionList" archive, whichever manager's item class wrote
// it: receipt, transaction id, buyer and product, archived under the same four
// keys, and the room it was bought in (0 for items that record none). Each
// item class adds its class tag and what else it archives. Plain values; one
// thread at a time.
#pragma once

#include "platform/KeyedArchive.h"

#include <cstdint>
#include <string>
#include <vector>

class VMStoredTransactionItem : public platform::Codable {
public:
    const std::vector<uint8_t>& transactionReciept() const { return m_transactionReciept; }
    void setTransactionReciept(std::vector<uint8_t> receipt) { m_transactionReciept = std::move(receipt); }
    const std::string& transactionID() const { return m_transactionID; }
    void setTransactionID(std::string id) { m_transactionID = std::move(id); }
    int64_t userID() const { return m_userID; }
    void setUserID(int64_t id) { m_userID = id; }
    const std::string& theproductIdentifier() const { return m_theproductIdentifier; }
    void setTheproductIdentifier(std::string id) { m_theproductIdentifier = std::move(id); }
    // A receipt rescued from a damaged file with nothing left that names its
    // buyer: it waits for a user to say it is theirs, never sent by itself.
    // Archived only when set, so every other entry stays as it was.
    bool buyerUnknown() const { return m_buyerUnknown; }
    void setBuyerUnknown(bool unknown) { m_buyerUnknown = unknown; }
    virtual int64_t hallID() const { return 0; }
    // Kept only by item classes that record a room.
    virtual void setHallID(int64_t) {}

    // The four shared keys.
    void encodeWithCoder(platform::KeyedArchiver& coder) const override;
    void initWithCoder(platform::KeyedUnarchiver& coder) override;

private:
    std::vector<uint8_t> m_transactionReciept;
    std::string m_transactionID;
    int64_t m_userID = 0;
    std::string m_theproductIdentifier;
    bool m_buyerUnknown = false;
};
