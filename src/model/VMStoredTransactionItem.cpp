/*
 * Archives the kept fields of a pending purchase and reads them back. Both methods must use the
 * same key strings, while the order of the calls may differ because each value has its own key.
 */
#include "model/VMStoredTransactionItem.h"

void VMStoredTransactionItem::encodeWithCoder(platform::KeyedArchiver& coder) const
{
    coder.encodeData("paymentTransaction", m_transactionReciept);
    coder.encodeString("transactionID", m_transactionID);
    coder.encodeString("productIdentifier", m_theproductIdentifier);
    coder.encodeInt64("userID", m_userID);
    if (m_buyerUnknown)
        coder.encodeBool("buyerUnknown", true);
}

void VMStoredTransactionItem::initWithCoder(platform::KeyedUnarchiver& coder)
{
    m_transactionReciept = coder.decodeData("paymentTransaction");
    m_transactionID = coder.decodeString("transactionID");
    m_userID = coder.decodeInt64("userID");
    m_theproductIdentifier = coder.decodeString("productIdentifier");
    // Entries whose buyer is known were written without this key.
    m_buyerUnknown = coder.decodeBool("buyerUnknown");
}
