// Copies files into the browser's IndexedDB through the page's store worker.
#include "platform/web/WebStore.h"

#include <emscripten.h>
#include <emscripten/html5.h>
#include <emscripten/threading.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "engine/Log.h"

extern "C" {
// platform/web/velmora-library.js: the batch of the calling thread.
void velmora_store_add(const char* path, const uint8_t* data, int size);
// With a null flag nobody waits for the answer; otherwise the flag must outlive the call.
void velmora_store_commit(int* flag);
}

namespace Velmora::Platform::Web {
namespace {
namespace fs = std::filesystem;

// Fills the calling thread's batch and sends nothing itself, so the commit has to follow on the
// same thread.
void AddFiles(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            velmora_store_add(path.c_str(), nullptr, -1);  // gone: removed from the storage too
            continue;
        }
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // An empty file goes out with size 0, which keeps it apart from the -1 of a missing one.
        // The bytes live only until the end of this turn of the loop.
        velmora_store_add(path.c_str(), reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int>(bytes.size()));
    }
}
}  // namespace

bool WebStore::Persist(const std::vector<std::string>& paths, double timeoutSeconds) {
    // The store worker writes 1 (done) or 2 (refused) here. A flag it has not answered by the time
    // out stays allocated: the answer may still come.
    auto* flag = new std::atomic<int>(0);
    AddFiles(paths);
    velmora_store_commit(reinterpret_cast<int*>(flag));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (flag->load() == 0) {
        const double left = std::chrono::duration<double, std::milli>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            Engine::Log::Write("Browser storage gave no answer in time");
            return false;
        }
        // Sleeps only while the flag is still 0, so an answer that arrives just before the call is
        // not missed. The 100 ms cap makes the loop look again even without a wake-up: a 0.25 s
        // time-out waits at most about 100, 100 and 50 ms.
        emscripten_futex_wait(reinterpret_cast<volatile void*>(flag), 0, std::min(left, 100.0));
    }
    const bool ok = flag->load() == 1;
    // The answer is in, so the flag can go; the time-out path above must not do this.
    delete flag;
    if (!ok) Engine::Log::Write("Browser storage refused to keep the saved game");
    return ok;
}

void WebStore::Send(const std::vector<std::string>& paths) {
    AddFiles(paths);
    velmora_store_commit(nullptr);
}

std::vector<std::string> WebStore::FilesUnder(const std::vector<std::string>& dirs, const std::vector<std::string>& skip) {
    std::vector<std::string> out;
    for (const std::string& dir : dirs) {
        std::error_code ec;
        // A folder that is missing or cannot be read sets ec and adds no files, instead of
        // throwing.
        for (auto it = fs::recursive_directory_iterator(dir, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_regular_file(ec)) continue;
            const std::string path = it->path().string();
            // This compares the start of the text, not whole path parts: skipping "/data/log"
            // leaves out "/data/log.1" as well.
            if (std::none_of(skip.begin(), skip.end(), [&](const std::string& s) { return path.rfind(s, 0) == 0; }))
                out.push_back(path);
        }
    }
    // Directory order is not fixed; sorting keeps Copy from taking a mere reordering for a change.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<std::string> WebStore::DatabaseFiles(const std::string& databasePath) {
    // Files of these that do not exist are still listed, so that AddFiles has them removed from
    // the storage.
    return {databasePath, databasePath + "-wal", databasePath + "-journal"};
}

WebFilesService::WebFilesService(std::vector<std::string> dirs, std::vector<std::string> skip)
    : _dirs(std::move(dirs)), _skip(std::move(skip)) {
    // The service lives as long as the page (the session's lifecycle holds it).
    emscripten_set_interval([](void* self) { static_cast<WebFilesService*>(self)->Copy(false); }, kCheckSeconds * 1000, this);
}

// Compares a text of names, sizes and modification times with that of the last copy. One changed
// file sends the whole list again, not just that file.
void WebFilesService::Copy(bool all) {
    const auto files = WebStore::FilesUnder(_dirs, _skip);
    std::ostringstream state;
    for (const auto& f : files) {
        std::error_code ec;
        state << f << ' ' << fs::file_size(f, ec) << ' ' << static_cast<long long>(fs::last_write_time(f, ec).time_since_epoch().count()) << '\n';
    }
    if (!all && state.str() == _last) return;
    // Kept for a forced copy too, so the next timed check does not send the same state again.
    _last = state.str();
    if (!files.empty()) WebStore::Send(files);
}

}  // namespace Velmora::Platform::Web
