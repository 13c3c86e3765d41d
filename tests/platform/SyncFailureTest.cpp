// A disk whose flush fails: an SQLite VFS shim over the real one makes xSync report an I/O
// error on demand, so the store meets a real failed fsync path of SQLite.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "platform/savedgames/SnapshotStore.h"

namespace {
using namespace Velmora::Platform;

// Switches the failure on and off. While it is set, Sync answers with an error and does not reach
// the real file; the other file operations keep going through.
std::atomic<bool> g_failSync{false};
// Counts the refused flushes, so the test can tell that the commit really met one.
std::atomic<int> g_failedSyncs{0};
sqlite3_vfs* g_real = nullptr;
// SQLite keeps the pointer it is given at registration, so this has to outlive every connection
// that uses it.
sqlite3_vfs g_shim;

// SQLite sees only a sqlite3_file pointer and Real casts it back, so base must stay the first
// member.
struct ShimFile {
    sqlite3_file base;
    sqlite3_file* real;  // allocated right after this struct
};
sqlite3_file* Real(sqlite3_file* f) { return reinterpret_cast<ShimFile*>(f)->real; }

int Close(sqlite3_file* f) { return Real(f)->pMethods->xClose(Real(f)); }
int ReadAt(sqlite3_file* f, void* b, int n, sqlite3_int64 o) { return Real(f)->pMethods->xRead(Real(f), b, n, o); }
int WriteAt(sqlite3_file* f, const void* b, int n, sqlite3_int64 o) { return Real(f)->pMethods->xWrite(Real(f), b, n, o); }
int Truncate(sqlite3_file* f, sqlite3_int64 s) { return Real(f)->pMethods->xTruncate(Real(f), s); }
int Sync(sqlite3_file* f, int flags) {
    if (g_failSync) {
        ++g_failedSyncs;
        return SQLITE_IOERR_FSYNC;
    }
    return Real(f)->pMethods->xSync(Real(f), flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* s) { return Real(f)->pMethods->xFileSize(Real(f), s); }
int Lock(sqlite3_file* f, int l) { return Real(f)->pMethods->xLock(Real(f), l); }
int Unlock(sqlite3_file* f, int l) { return Real(f)->pMethods->xUnlock(Real(f), l); }
int CheckLock(sqlite3_file* f, int* r) { return Real(f)->pMethods->xCheckReservedLock(Real(f), r); }
int Control(sqlite3_file* f, int op, void* a) { return Real(f)->pMethods->xFileControl(Real(f), op, a); }
int SectorSize(sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); }
int Characteristics(sqlite3_file* f) { return Real(f)->pMethods->xDeviceCharacteristics(Real(f)); }
int ShmMap(sqlite3_file* f, int i, int sz, int ext, void volatile** p) { return Real(f)->pMethods->xShmMap(Real(f), i, sz, ext, p); }
int ShmLock(sqlite3_file* f, int o, int n, int fl) { return Real(f)->pMethods->xShmLock(Real(f), o, n, fl); }
void ShmBarrier(sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); }
int ShmUnmap(sqlite3_file* f, int d) { return Real(f)->pMethods->xShmUnmap(Real(f), d); }

// The entries are positional and follow the order of sqlite3_io_methods. Version 2 includes the
// shared-memory calls that write-ahead logging needs; the two null entries belong to version 3,
// and SQLite does not call them on a version 2 table.
const sqlite3_io_methods kMethods = {2,       Close,      ReadAt,     WriteAt,    Truncate,     Sync,       FileSize,
                                     Lock,    Unlock,     CheckLock,  Control,    SectorSize,   Characteristics,
                                     ShmMap,  ShmLock,    ShmBarrier, ShmUnmap,   nullptr,      nullptr};

// SQLite hands over one block of szOsFile bytes. The shim takes the front and the real file object
// the rest, so neither needs an allocation of its own.
int Open(sqlite3_vfs*, const char* name, sqlite3_file* f, int flags, int* outFlags) {
    auto* shim = reinterpret_cast<ShimFile*>(f);
    shim->real = reinterpret_cast<sqlite3_file*>(shim + 1);
    // The real VFS is passed as the first argument, not the shim, because its open function
    // expects its own object.
    const int rc = g_real->xOpen(g_real, name, shim->real, flags, outFlags);
    // A null method table tells SQLite that there is nothing to close, so it will not call into
    // the shim for a file that did not open.
    shim->base.pMethods = rc == SQLITE_OK && shim->real->pMethods ? &kMethods : nullptr;
    return rc;
}

void RegisterShim() {
    // A set g_real means the shim is already registered, so calling this again changes nothing.
    if (g_real) return;
    g_real = sqlite3_vfs_find(nullptr);
    // Copying the default VFS keeps its other functions and their data, such as delete and access;
    // only the fields set below differ.
    g_shim = *g_real;
    g_shim.zName = "failing-sync";
    // Has to cover both parts of the block that Open divides; with the shim's size alone the real
    // file object would run past the end.
    g_shim.szOsFile = static_cast<int>(sizeof(ShimFile)) + g_real->szOsFile;
    g_shim.pNext = nullptr;
    g_shim.xOpen = Open;
    // The 0 keeps the real VFS as the default, so a store uses the shim only when it asks for it
    // by name.
    sqlite3_vfs_register(&g_shim, 0);
}

TEST(SyncFailureTest, AFailedFlushFailsTheCommitKeepsTheOldSnapshotAndRecovers) {
    RegisterShim();
    char tmpl[] = "/tmp/velmora-sync-fail-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string path = dir + "/savedgames.db";
    const auto strategy = Engine::ConflictResolutionStrategy::UseLongestPlaytime;
    {
        // Picks the shim by its registered name, so RegisterShim has to run first.
        SnapshotStore s(path, SnapshotStore::kDefaultKeptVersions, "failing-sync");
        auto m = s.Open("local", "save", strategy).value;
        m = s.Commit("local", "save", m.Version, "old", Engine::TimeSpan::FromSeconds(1), {'o', 'l', 'd'}).value;

        // The flag is up for this one commit and comes down before any check, so the stores opened
        // later and the retry flush normally.
        g_failSync = true;
        auto failed = s.Commit("local", "save", m.Version, "new", Engine::TimeSpan::FromSeconds(2), {'n', 'e', 'w'});
        g_failSync = false;
        EXPECT_FALSE(failed.Ok());
        EXPECT_NE(failed.status, SavedStatus::Success);
        // Shows that the commit failed on a refused flush and not for some unrelated reason.
        EXPECT_GT(g_failedSyncs.load(), 0);

        // Another connection (as after a restart) sees the old snapshot.
        SnapshotStore other(path);
        auto current = other.Open("local", "save", strategy).value;
        EXPECT_EQ(current.Version, m.Version);
        EXPECT_EQ(other.Read("local", "save", current.Version).value, (std::vector<uint8_t>{'o', 'l', 'd'}));

        // Uses the store that has just failed, on the version from before the failure, so the
        // error must not have left it stuck in a half-finished transaction.
        auto next = s.Commit("local", "save", m.Version, "next", Engine::TimeSpan::FromSeconds(3), {'n', 'x', 't'});
        EXPECT_TRUE(next.Ok()) << next.error;
    }
    // Opened after both earlier stores have closed, so it reads what is in the files and not
    // anything they still held.
    SnapshotStore after(path);
    EXPECT_TRUE(after.IntegrityOk());
    auto current = after.Open("local", "save", strategy).value;
    EXPECT_EQ(after.Read("local", "save", current.Version).value, (std::vector<uint8_t>{'n', 'x', 't'}));
    std::filesystem::remove_all(dir);
}

}  // namespace
