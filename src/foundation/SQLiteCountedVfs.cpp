#include "foundation/SQLiteCountedVfs.h"

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/TestHook.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <mutex>

namespace foundation {
namespace {

// The file as SQLite sees it: our methods first, the default layer's own file
// right behind it in the same allocation.
struct CountedFile {
    sqlite3_file base;
    sqlite3_file* real;
    // SQLite keeps the name it opened with unchanged until the file closes;
    // null for its temporary files.
    const char* name;
};

sqlite3_vfs* gReal = nullptr;

// The tests' read hook; never destroyed, as a store's writer may still read
// while statics are destroyed.
platform::TestHook<const char*>& readHook()
{
    static auto* const instance = new platform::TestHook<const char*>;
    return *instance;
}

void callReadHook(const char* name)
{
    readHook()(name ? name : "");
}

sqlite3_file* realOf(sqlite3_file* file) { return reinterpret_cast<CountedFile*>(file)->real; }

int countedClose(sqlite3_file* file)
{
    sqlite3_file* real = realOf(file);
    const int result = real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
    file->pMethods = nullptr;
    return result;
}
int countedRead(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset)
{
    callReadHook(reinterpret_cast<CountedFile*>(file)->name);
    return realOf(file)->pMethods->xRead(realOf(file), buffer, amount, offset);
}
int countedWrite(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset)
{
    if (const char* name = reinterpret_cast<CountedFile*>(file)->name) {
        switch (platform::files::scriptedWriteFault(name)) {
        case platform::files::WriteFault::None:
            break;
        case platform::files::WriteFault::Full:
            return SQLITE_FULL;
        case platform::files::WriteFault::ReadOnly:
        case platform::files::WriteFault::HalfWay:
            return SQLITE_IOERR_WRITE;
        }
    }
    return realOf(file)->pMethods->xWrite(realOf(file), buffer, amount, offset);
}
int countedTruncate(sqlite3_file* file, sqlite3_int64 size)
{
    return realOf(file)->pMethods->xTruncate(realOf(file), size);
}
int countedSync(sqlite3_file* file, int flags)
{
    auto* counted = reinterpret_cast<CountedFile*>(file);
    platform::files::countSync(counted->name ? counted->name : "");
    return realOf(file)->pMethods->xSync(realOf(file), flags);
}
int countedFileSize(sqlite3_file* file, sqlite3_int64* size)
{
    return realOf(file)->pMethods->xFileSize(realOf(file), size);
}
int countedLock(sqlite3_file* file, int lock) { return realOf(file)->pMethods->xLock(realOf(file), lock); }
int countedUnlock(sqlite3_file* file, int lock) { return realOf(file)->pMethods->xUnlock(realOf(file), lock); }
int countedCheckReservedLock(sqlite3_file* file, int* out)
{
    return realOf(file)->pMethods->xCheckReservedLock(realOf(file), out);
}
int countedFileControl(sqlite3_file* file, int op, void* arg)
{
    return realOf(file)->pMethods->xFileControl(realOf(file), op, arg);
}
int countedSectorSize(sqlite3_file* file) { return realOf(file)->pMethods->xSectorSize(realOf(file)); }
int countedDeviceCharacteristics(sqlite3_file* file)
{
    return realOf(file)->pMethods->xDeviceCharacteristics(realOf(file));
}
int countedShmMap(sqlite3_file* file, int region, int size, int extend, void volatile** out)
{
    return realOf(file)->pMethods->xShmMap(realOf(file), region, size, extend, out);
}
int countedShmLock(sqlite3_file* file, int offset, int n, int flags)
{
    return realOf(file)->pMethods->xShmLock(realOf(file), offset, n, flags);
}
void countedShmBarrier(sqlite3_file* file) { realOf(file)->pMethods->xShmBarrier(realOf(file)); }
int countedShmUnmap(sqlite3_file* file, int deleteFlag)
{
    return realOf(file)->pMethods->xShmUnmap(realOf(file), deleteFlag);
}
int countedFetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** out)
{
    return realOf(file)->pMethods->xFetch(realOf(file), offset, amount, out);
}
int countedUnfetch(sqlite3_file* file, sqlite3_int64 offset, void* page)
{
    return realOf(file)->pMethods->xUnfetch(realOf(file), offset, page);
}

// The methods of the real file's version: a version-1 file (no shared memory,
// as the unix layer gives a temporary file) must not be offered WAL's.
const sqlite3_io_methods* countedMethodsFor(int version)
{
    static const sqlite3_io_methods byVersion[] = {
        {1, countedClose, countedRead, countedWrite, countedTruncate, countedSync, countedFileSize, countedLock,
         countedUnlock, countedCheckReservedLock, countedFileControl, countedSectorSize,
         countedDeviceCharacteristics, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
        {2, countedClose, countedRead, countedWrite, countedTruncate, countedSync, countedFileSize, countedLock,
         countedUnlock, countedCheckReservedLock, countedFileControl, countedSectorSize,
         countedDeviceCharacteristics, countedShmMap, countedShmLock, countedShmBarrier, countedShmUnmap, nullptr,
         nullptr},
        {3, countedClose, countedRead, countedWrite, countedTruncate, countedSync, countedFileSize, countedLock,
         countedUnlock, countedCheckReservedLock, countedFileControl, countedSectorSize,
         countedDeviceCharacteristics, countedShmMap, countedShmLock, countedShmBarrier, countedShmUnmap,
         countedFetch, countedUnfetch},
    };
    return &byVersion[std::min(std::max(version, 1), 3) - 1];
}

int countedOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags)
{
    auto* counted = reinterpret_cast<CountedFile*>(file);
    counted->real = reinterpret_cast<sqlite3_file*>(counted + 1);
    counted->name = name;
    std::memset(counted->real, 0, size_t(gReal->szOsFile));
    const int result = gReal->xOpen(gReal, name, counted->real, flags, outFlags);
    // SQLite calls xClose whenever pMethods is set, even after a failed
    // open: ours is set exactly when the real file's is, so it closes once.
    if (!counted->real->pMethods) {
        file->pMethods = nullptr;
        return result;
    }
    file->pMethods = countedMethodsFor(counted->real->pMethods->iVersion);
    return result;
}

} // namespace

void setSQLiteReadHookForTesting(std::function<void(const char* file)> hook)
{
    readHook().set(std::move(hook));
}

bool installCountedSQLiteVfs()
{
    static bool installed = false;
    static std::once_flag once;
    std::call_once(once, [] {
        gReal = sqlite3_vfs_find(nullptr);
        if (!gReal)
            return;
        // The default layer with only its open changed: the rest (names,
        // access, time, randomness) are its own functions as they are.
        static sqlite3_vfs counted = *gReal;
        counted.zName = "velmora-counted";
        counted.szOsFile = int(sizeof(CountedFile)) + gReal->szOsFile;
        counted.xOpen = countedOpen;
        counted.pNext = nullptr;
        const int result = sqlite3_vfs_register(&counted, 1);
        installed = result == SQLITE_OK;
        if (!installed)
            VLOG_WARN("SQLite's syncs go uncounted: %s", sqlite3_errstr(result));
    });
    return installed;
}

} // namespace foundation
