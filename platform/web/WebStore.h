// The browser's lasting storage for the game's files. The page keeps its files in memory (the
// Emscripten file system); this copies chosen files into the browser's IndexedDB, and the page
// (page/index.html) writes them back into memory before the game starts. The copying is done by a
// small worker that the page starts (page/store-worker.js), so a thread that waits for it never
// waits on the page's main thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/services/PlatformService.h"

namespace Velmora::Platform::Web {

class WebStore {
public:
    // The files' present contents (a missing file is removed from the storage) in one
    // IndexedDB transaction; true once the browser has confirmed it, false when it refused or
    // gave no answer within timeoutSeconds. Not for the main thread of a page that needs its
    // event loop meanwhile; the main thread uses Send.
    static bool Persist(const std::vector<std::string>& paths, double timeoutSeconds);
    // The same without waiting: the transaction is handed over and the call returns.
    static void Send(const std::vector<std::string>& paths);
    // Every regular file under the folders, recursively, less those whose path begins with one of
    // `skip` (the log and its older files, the database and its journals).
    static std::vector<std::string> FilesUnder(const std::vector<std::string>& dirs, const std::vector<std::string>& skip);
    // The saved-games database's files (the database, its write-ahead log and rollback journal).
    static std::vector<std::string> DatabaseFiles(const std::string& databasePath);
};

// The preferences, settings and other small files of the data and configuration folders, copied
// to the browser's storage when the game goes to the background (the page is hidden) or quits,
// and when they changed since the last copy (checked every few seconds by the frame loop). The
// saved-games database is copied by its own service after each commit (SqliteSavedGames).
class WebFilesService final : public Engine::PlatformService {
public:
    WebFilesService(std::vector<std::string> dirs, std::vector<std::string> skip);
    const char* ServiceName() const override { return "browser storage"; }
    void OnBackground() override { Copy(true); }
    size_t Outstanding() const override { return 0; }
    bool Flush(double) override { return true; }
    void Shutdown() override { Copy(true); }
    // Copies what changed since the last copy (everything when `all`).
    void Copy(bool all);
    static constexpr double kCheckSeconds = 3;

private:
    std::vector<std::string> _dirs, _skip;
    std::string _last;  // the files' names, sizes and modification times at the last copy
};

}  // namespace Velmora::Platform::Web
