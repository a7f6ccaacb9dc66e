/*
 * Answers product requests from a list held in memory, charges payments, and keeps the unfinished
 * transactions in a JSON file under the app home. Remembering or forgetting a transaction changes
 * the memory list at once and adds to m_changes; a writer thread, started on demand, then has
 * writeFile merge the file with those changes and replace it. Jobs given to perform run on that
 * same thread, one after another. m_lock guards the members: methods ending in Locked need it
 * held, and it is released before the disk is touched.
 */
#include "platform/storekit/StoreFront.h"

#include "platform/AppHome.h"
#include "platform/Files.h"
#include "platform/Json.h"
#include "platform/Log.h"
#include "platform/MainLoop.h"
#include "platform/storekit/SKPaymentQueue.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

StoreFront& StoreFront::shared()
{
    static StoreFront store;
    return store;
}

// Requests already answered keep the products that were copied for them; only later answers see
// the new list.
void StoreFront::setProducts(std::vector<SKProduct> products)
{
    std::lock_guard lock(m_lock);
    m_products = std::move(products);
}

std::vector<SKProduct> StoreFront::products() const
{
    std::lock_guard lock(m_lock);
    return m_products;
}

void StoreFront::setCanMakePayments(bool allowed)
{
    std::lock_guard lock(m_lock);
    m_canMakePayments = allowed;
}

bool StoreFront::canMakePayments() const
{
    std::lock_guard lock(m_lock);
    return m_canMakePayments;
}

// Read when a request starts. Requests already held stay held until releaseHeldRequests, whatever
// is set here.
void StoreFront::setRequestOutcome(RequestOutcome outcome)
{
    std::lock_guard lock(m_lock);
    m_outcome = outcome;
}

size_t StoreFront::requestCount() const
{
    std::lock_guard lock(m_lock);
    return m_requests;
}

void StoreFront::setAutomaticPurchases(bool on)
{
    std::lock_guard lock(m_lock);
    m_automatic = on;
}

bool StoreFront::automaticPurchases() const
{
    std::lock_guard lock(m_lock);
    return m_automatic;
}

void StoreFront::setPurchaseOutcome(PurchaseOutcome outcome, int32_t errorCode)
{
    std::lock_guard lock(m_lock);
    m_purchaseOutcome = outcome;
    m_purchaseError = errorCode;
}

StoreFront::PurchaseOutcome StoreFront::purchaseOutcome() const
{
    std::lock_guard lock(m_lock);
    return m_purchaseOutcome;
}

int32_t StoreFront::purchaseErrorCode() const
{
    std::lock_guard lock(m_lock);
    return m_purchaseError;
}

// Deferred payments live in memory only and are not part of the store's file.
void StoreFront::deferPayment(const SKPayment& payment)
{
    std::lock_guard lock(m_lock);
    m_deferred.push_back(payment);
}

void StoreFront::approveDeferred() { decideDeferred(true); }

void StoreFront::declineDeferred() { decideDeferred(false); }

void StoreFront::decideDeferred(bool approved)
{
    std::vector<SKPayment> deferred;
    {
        std::lock_guard lock(m_lock);
        // Swapped out under the lock, so a payment is decided once even if approval and refusal
        // are called together. The lock ends here because perform takes it again.
        deferred.swap(m_deferred);
    }
    // After the purchases asked for before, as the queue reports them.
    perform([this, approved, deferred = std::move(deferred)] {
        // Runs on the writer thread. Each payment is charged and delivered by itself, so one whose
        // charge cannot be written is reported failed without stopping the rest.
        for (const auto& payment : deferred)
            SKPaymentQueue::defaultQueue().deliverTransactions(
                {approved ? chargePayment(payment)
                          : SKPaymentTransaction::make(SKPaymentTransactionState::Failed, payment, std::nullopt,
                                                       SKErrorPaymentCancelled)});
    });
}

namespace {

std::filesystem::path storeFile() { return AppHome::library() / "StoreKit" / "transactions.json"; }

// Held around every read-change-write of the store's file: processes sharing
// the home never give one identifier twice nor drop each other's transactions.
files::FileLock lockStoreFile()
{
    // The lock has a file of its own because transactions.json is replaced whole at each write; a
    // lock on it would stay with the replaced file.
    return files::FileLock(storeFile().parent_path() / ".transactions.json.lock");
}

const char* stateName(SKPaymentTransactionState state)
{
    switch (state) {
    case SKPaymentTransactionState::Purchased:
        return "purchased";
    case SKPaymentTransactionState::Restored:
        return "restored";
    case SKPaymentTransactionState::Failed:
        return "failed";
    // Purchasing and Deferred have no name, and rememberUnfinished takes the empty name to mean
    // that the state is not kept.
    default:
        return "";
    }
}

std::optional<SKPaymentTransactionState> stateNamed(const std::string& name)
{
    for (auto state : {SKPaymentTransactionState::Purchased, SKPaymentTransactionState::Restored,
                       SKPaymentTransactionState::Failed})
        if (name == stateName(state))
            return state;
    return std::nullopt;
}

// With an identifier on either side the identifiers decide, so one with and one without never
// match. With none on both sides only the same object matches: two failed payments for one product
// remain two transactions.
bool sameTransaction(const SKPaymentTransaction& a, const SKPaymentTransaction& b)
{
    if (a.transactionIdentifier || b.transactionIdentifier)
        return a.transactionIdentifier == b.transactionIdentifier;
    return &a == &b;
}

} // namespace

// Gives nullopt only when the text is not a JSON object, which makes writeFile set the file aside.
// A malformed part inside an object is skipped and the rest is still used.
std::optional<StoreFront::StoreFile> StoreFront::parseStoreFile(const std::string& text)
{
    const auto parsed = platform::parseJson(text);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const auto& json = *parsed;
    StoreFile out;
    if (auto it = json.find("last"); it != json.end() && it->is_string()) {
        // The number is kept as text and read back as a full 64-bit value; text that is no number
        // or does not fit leaves out.last as it was.
        const std::string& digits = it->get_ref<const std::string&>();
        uint64_t last = 0;
        if (std::from_chars(digits.data(), digits.data() + digits.size(), last).ec == std::errc())
            out.last = last;
    }
    if (auto it = json.find("unfinished"); it != json.end() && it->is_array()) {
        for (const auto& entry : *it) {
            // value() gives a JSON null for a missing member, which is no string, so an entry
            // lacking product or state is skipped like one with the wrong type.
            if (!entry.is_object() || !entry.value("product", nlohmann::json()).is_string()
                || !entry.value("state", nlohmann::json()).is_string())
                continue;
            auto state = stateNamed(entry["state"].get<std::string>());
            if (!state)
                continue;
            std::optional<std::string> id;
            if (entry.contains("id") && entry["id"].is_string())
                id = entry["id"].get<std::string>();
            const int32_t error = entry.value("error", nlohmann::json()).is_number_integer() ? entry["error"].get<int32_t>() : 0;
            SKPayment payment{entry["product"].get<std::string>()};
            if (auto user = entry.find("user"); user != entry.end() && user->is_string())
                payment.applicationUsername = user->get<std::string>();
            // The file holds no receipt; make builds it again for purchased and restored entries.
            out.unfinished.push_back(SKPaymentTransaction::make(*state, std::move(payment), id, error));
        }
    }
    return out;
}

namespace {

// Tells whether a transaction held here is the one read from the file, where object identity is
// lost. An identifier decides if the read one has it; otherwise the saved fields must all agree.
bool sameEntry(const SKPaymentTransaction& t, const SKPaymentTransaction& read)
{
    return read.transactionIdentifier ? t.transactionIdentifier == read.transactionIdentifier
                                      : !t.transactionIdentifier && t.transactionState == read.transactionState
                                            && t.payment.productIdentifier == read.payment.productIdentifier
                                            && t.payment.applicationUsername == read.payment.applicationUsername
                                            && t.errorCode == read.errorCode;
}

} // namespace

StoreFront::~StoreFront()
{
    {
        // The writer finishes the waiting jobs and the pending save before it returns, so the join
        // may wait for the disk.
        std::lock_guard lock(m_lock);
        m_stop = true;
        m_wake.notify_all();
    }
    if (m_writer.joinable())
        m_writer.join();
}

// Changes the memory list only. mergeLocked replays changes through here, so remembering a
// transaction already listed must do nothing. Remember and Forget need a transaction; ForgetAll
// carries a null one.
void StoreFront::applyLocked(const Change& change)
{
    switch (change.kind) {
    case Change::Remember:
        for (const auto& t : m_unfinished)
            if (sameTransaction(*t, *change.transaction))
                return;
        m_unfinished.push_back(change.transaction);
        break;
    case Change::Forget: {
        const size_t before = m_unfinished.size();
        std::erase_if(m_unfinished,
                      [&](const SKPaymentTransactionPtr& t) { return sameTransaction(*t, *change.transaction); });
        // One without identifier read back from the file is another object:
        // the first entry that reads the same is it.
        if (m_unfinished.size() == before && !change.transaction->transactionIdentifier) {
            auto it = std::find_if(m_unfinished.begin(), m_unfinished.end(),
                                   [&](const SKPaymentTransactionPtr& t) { return sameEntry(*t, *change.transaction); });
            if (it != m_unfinished.end())
                m_unfinished.erase(it);
        }
        break;
    }
    case Change::ForgetAll:
        m_unfinished.clear();
        break;
    }
}

// Applies the change for callers in this process now and leaves the disk to the writer. The change
// stays in m_changes until a write containing it succeeds.
void StoreFront::queueLocked(Change change)
{
    applyLocked(change);
    m_changes.push_back(std::move(change));
    m_dirty = true;
    startWriterLocked();
    // The writer and settleForTesting wait on the same condition, so all are woken; waking one
    // could pick the wrong waiter.
    m_wake.notify_all();
}

void StoreFront::startWriterLocked()
{
    if (!m_writer.joinable())
        m_writer = std::thread([this] { writerLoop(); });
}

void StoreFront::mergeLocked(const std::optional<StoreFile>& file)
{
    // The file's list, with the transactions already known here kept as the
    // same objects (observers and the queue hold them), then the changes of
    // this process not yet in the file.
    if (!file)
        return;
    // The larger number wins, so an older file never takes the counter back to identifiers already
    // given.
    m_lastTransaction = std::max(m_lastTransaction, file->last);
    std::vector<SKPaymentTransactionPtr> known = std::move(m_unfinished);
    m_unfinished.clear();
    for (const auto& read : file->unfinished) {
        auto it = std::find_if(known.begin(), known.end(),
                               [&](const SKPaymentTransactionPtr& t) { return sameEntry(*t, *read); });
        if (it != known.end()) {
            m_unfinished.push_back(*it);
            // Taken out of known once matched, so two equal entries without identifiers pair with
            // two different objects.
            known.erase(it);
        } else {
            m_unfinished.push_back(read);
        }
    }
    // Replayed in order over the file's list: a file with A and B and the waiting changes forget
    // A, remember C gives B and C. Calling applyLocked rather than queueLocked keeps them from
    // being queued twice.
    for (const auto& change : m_changes)
        applyLocked(change);
}

std::string StoreFront::serializeLocked() const
{
    nlohmann::json unfinished = nlohmann::json::array();
    for (const auto& t : m_unfinished) {
        nlohmann::json entry = {{"product", t->payment.productIdentifier},
                                {"state", stateName(t->transactionState)},
                                {"error", t->errorCode}};
        if (t->transactionIdentifier)
            entry["id"] = *t->transactionIdentifier;
        if (!t->payment.applicationUsername.empty())
            entry["user"] = t->payment.applicationUsername;
        unfinished.push_back(std::move(entry));
    }
    const nlohmann::json json = {{"last", std::to_string(m_lastTransaction)}, {"unfinished", std::move(unfinished)}};
    return json.dump();
}

// Reads, merges and replaces the file in one pass; the job decides whether an identifier is also
// given and a payment charged. Whatever the job, changes waiting in m_changes are written along.
// Callers must not hold m_lock.
StoreFront::Written StoreFront::writeFile(Job job, const SKPayment* charge)
{
    // Read again before every change, under the file's lock: another process
    // on the home (a tool, a test, an older build) may have given identifiers
    // or added and finished transactions since. The lock and the disk are
    // only ever waited for here, with no lock of this object held.
    std::error_code ignored;
    // Comes before the lock, whose file lies in this directory.
    std::filesystem::create_directories(storeFile().parent_path(), ignored);
    auto fileLock = lockStoreFile();
    std::optional<StoreFile> file;
    // With no file yet there is nothing to merge, and the memory list is written as it stands.
    if (const auto text = files::readText(storeFile())) {
        file = parseStoreFile(*text);
        if (!file) {
            // Kept for whoever looks into it, never written over; identifiers
            // go on from a fresh random start, so none given before comes again.
            auto aside = files::setAside(storeFile(), "damaged");
            VLOG_ERROR("the store's transactions could not be read; kept as %s",
                       aside ? aside->filename().c_str() : "(not movable)");
        }
    }
    Written out;
    std::string text;
    size_t taken;
    {
        std::lock_guard lock(m_lock);
        // Merged before an identifier is taken: with 1000 here and 1005 in the file, the next one
        // is 1006.
        mergeLocked(file);
        if (job != Job::Save)
            out.identifier = nextIdentifierLocked();
        if (job == Job::Charge && charge) {
            out.bought = SKPaymentTransaction::make(SKPaymentTransactionState::Purchased, *charge, out.identifier);
            // Among the changes not yet in the file until it is: a read
            // meanwhile keeps it.
            const Change remember{Change::Remember, out.bought};
            // Not queueLocked, which would ask the writer for another save; this call writes the
            // change itself.
            applyLocked(remember);
            m_changes.push_back(remember);
        }
        // Counts the changes that the text contains. If three are taken and a fourth is queued
        // during the write, only the first three are erased below and the fourth waits for the
        // next save.
        taken = m_changes.size();
        text = serializeLocked();
    }
    out.ok = files::writeAtomic(storeFile(), text);
    if (!out.ok) {
        // Read before logging, which may change errno.
        out.error = errno;
        VLOG_WARN("the store's transactions could not be written: %s", std::strerror(out.error));
    }
    std::lock_guard lock(m_lock);
    if (out.ok) {
        m_changes.erase(m_changes.begin(), m_changes.begin() + std::ptrdiff_t(taken));
        // Tells unfinishedTransactions that text it read before this point may be out of date.
        ++m_fileGeneration;
    } else if (out.bought) {
        // Never charged: it is in no file and nobody heard of it.
        const auto bought = out.bought;
        // Only the charge is withdrawn. Other changes stay in m_changes for a later write, and the
        // identifier is not used again because the counter keeps its new value.
        std::erase_if(m_changes, [&](const Change& c) { return c.transaction == bought; });
        std::erase(m_unfinished, bought);
    }
    return out;
}

void StoreFront::writerLoop()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [&] { return m_stop || m_dirty || !m_jobs.empty(); });
        // m_stop alone does not end the loop: it returns once no job and no save is left.
        if (!m_dirty && m_jobs.empty())
            return;
        std::function<void()> job;
        // Jobs go before a plain save and run in the order they were added.
        if (!m_jobs.empty()) {
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        } else {
            // A write that fails is tried again with the next change, not at once.
            m_dirty = false;
        }
        m_writing = true;
        // Released because jobs and writeFile take m_lock themselves. m_writing marks the work as
        // still going on, since the job has already left the queue.
        lock.unlock();
        if (job)
            job();
        else
            writeFile(Job::Save);
        lock.lock();
        m_writing = false;
        m_wake.notify_all();
    }
}

// Waits until the writer is idle, or returns at once if none was started. It must not be called
// from a job, whose own m_writing would keep it waiting forever. A failed write also counts as
// settled.
void StoreFront::settleForTesting()
{
    std::unique_lock lock(m_lock);
    m_wake.wait(lock, [&] { return !m_writer.joinable() || (!m_dirty && m_jobs.empty() && !m_writing); });
}

std::string StoreFront::nextTransactionIdentifier() { return writeFile(Job::Identifier).identifier; }

// Waits for the disk: a purchased transaction is returned only after the file containing it has
// been written. Otherwise the payment comes back failed, without an identifier or receipt.
SKPaymentTransactionPtr StoreFront::chargePayment(const SKPayment& payment)
{
    auto written = writeFile(Job::Charge, &payment);
    if (written.ok)
        return written.bought;
    return SKPaymentTransaction::make(SKPaymentTransactionState::Failed, payment, std::nullopt,
                                      SKErrorStoreNotWritable);
}

// The job runs without m_lock, so it may call back into the store, but it holds up later jobs and
// saves until it returns.
void StoreFront::perform(std::function<void()> job)
{
    std::lock_guard lock(m_lock);
    m_jobs.push_back(std::move(job));
    startWriterLocked();
    m_wake.notify_all();
}

std::string StoreFront::nextIdentifierLocked()
{
    if (m_lastTransaction == 0) {
        // Each app home starts at a random place of its own, as far apart as
        // 64 bits allow, so two homes paying on one service never share an
        // identifier; within a home they count up.
        std::random_device seed;
        const uint64_t random = (uint64_t(seed()) << 32) | seed();
        // The remainder keeps the start at or below UINT64_MAX - 2^40 - 1, which leaves more than
        // 2^40 identifiers to count through before the number would wrap.
        m_lastTransaction = kFirstTransaction + random % (UINT64_MAX - kFirstTransaction - (uint64_t(1) << 40));
    }
    return std::to_string(++m_lastTransaction);
}

std::vector<SKPaymentTransactionPtr> StoreFront::unfinishedTransactions() const
{
    // Read without the file's lock (it is replaced whole, never changed in
    // place), so that a caller never waits for another's write and sync; a
    // read that this process's own write overtook is made again.
    auto* self = const_cast<StoreFront*>(this);
    for (int attempt = 0; attempt < 3; ++attempt) {
        uint64_t generation;
        {
            std::lock_guard lock(m_lock);
            generation = m_fileGeneration;
        }
        std::optional<StoreFile> file;
        if (const auto text = files::readText(storeFile()))
            file = parseStoreFile(*text);
        std::lock_guard lock(m_lock);
        // If the generation was 4 before the read and is 5 now, a write has finished and dropped
        // its changes from m_changes. Merging the older text would then lose them, so the file is
        // read again; after three such tries the memory list is returned.
        if (generation != m_fileGeneration)
            continue;
        self->mergeLocked(file);
        return m_unfinished;
    }
    std::lock_guard lock(m_lock);
    return m_unfinished;
}

void StoreFront::rememberUnfinished(const SKPaymentTransactionPtr& transaction)
{
    // Purchasing and deferred updates stop here, so only purchased, restored and failed ones are
    // kept.
    if (!transaction || *stateName(transaction->transactionState) == '\0')
        return;
    std::lock_guard lock(m_lock);
    // A charged purchase is already listed by writeFile, so delivering it causes no second write.
    for (const auto& t : m_unfinished)
        if (sameTransaction(*t, *transaction))
            return;
    queueLocked({Change::Remember, transaction});
}

void StoreFront::forgetUnfinished(const SKPaymentTransactionPtr& transaction)
{
    if (!transaction)
        return;
    std::lock_guard lock(m_lock);
    // Queued even if the memory list lacks the transaction, because the file may hold it from
    // another process and the change is replayed on the file's list.
    queueLocked({Change::Forget, transaction});
}

void StoreFront::relaunchForTesting()
{
    // Waiting changes must reach the file first, since the memory list is dropped here. The next
    // read brings the saved transactions back as new objects and the counter with them; deferred
    // payments are gone.
    settleForTesting();
    std::lock_guard lock(m_lock);
    m_lastTransaction = 0;
    m_unfinished.clear();
    m_deferred.clear();
}

void StoreFront::forgetAllUnfinished()
{
    {
        std::lock_guard lock(m_lock);
        queueLocked({Change::ForgetAll, nullptr});
        m_deferred.clear();
    }
    // Called after the lock is released, because settleForTesting takes it too. On return the
    // writer has tried to save the emptied list.
    settleForTesting();
}

void StoreFront::reset()
{
    // The identifier counter is left alone, so transactions made after a reset still get new
    // identifiers.
    forgetAllUnfinished();
    std::lock_guard lock(m_lock);
    m_purchaseOutcome = PurchaseOutcome::Purchased;
    m_purchaseError = 0;
    m_products.clear();
    m_canMakePayments = true;
    m_outcome = RequestOutcome::Catalogue;
    m_requests = 0;
    // Held requests are dropped without an answer.
    m_held.clear();
    m_automatic = true;
}

void StoreFront::startRequest(const std::shared_ptr<SKProductsRequest>& request)
{
    RequestOutcome outcome;
    {
        std::lock_guard lock(m_lock);
        ++m_requests;
        outcome = m_outcome;
        if (outcome == RequestOutcome::Hold) {
            m_held.push_back(request);
            return;
        }
    }
    // Outside the lock, because answer takes it to look through the products.
    answer(request, outcome);
}

void StoreFront::releaseHeldRequests()
{
    std::vector<std::shared_ptr<SKProductsRequest>> held;
    RequestOutcome outcome;
    {
        std::lock_guard lock(m_lock);
        held.swap(m_held);
        // Hold is no answer in itself, so requests released while it is still set get the
        // catalogue; the setting stays, and new requests are held again.
        outcome = m_outcome == RequestOutcome::Hold ? RequestOutcome::Catalogue : m_outcome;
    }
    for (const auto& request : held)
        answer(request, outcome);
}

// Works out the answer now and posts it to the main loop. The posted function owns the request,
// which therefore lives until delivery even if its maker lets go of it.
void StoreFront::answer(const std::shared_ptr<SKProductsRequest>& request, RequestOutcome outcome) const
{
    if (outcome == RequestOutcome::Failure) {
        MainLoop::main().post(sessionFree([request] { request->deliverFailure({0, "无法连接到 App Store"}); }));
        return;
    }
    SKProductsResponse response;
    {
        std::lock_guard lock(m_lock);
        // Identifiers come from a set, so both lists are in sorted order. Asking for "a" and "b"
        // when only "b" is sold gives products [b] and invalid identifiers [a].
        for (const auto& id : request->productIdentifiers()) {
            auto it = std::find_if(m_products.begin(), m_products.end(),
                                   [&](const SKProduct& p) { return p.productIdentifier == id; });
            if (it != m_products.end())
                response.products.push_back(*it);
            else
                response.invalidProductIdentifiers.push_back(id);
        }
    }
    // The store answers whoever asked: the request holds its own delegate.
    MainLoop::main().post(sessionFree([request, response = std::move(response)] { request->deliver(response); }));
}

} // namespace platform
