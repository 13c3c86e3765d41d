// The web build's entry point: the session with the web's services (app/WebServices.cpp), the
// page's loop (app/WebLoop.cpp) and the driver the page calls as velmora.drive(line).
#include <emscripten.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "app/Session.h"
#include "app/WebLoop.h"
#include "engine/Engine.h"

namespace {
Velmora::App::Session* g_session = nullptr;
int g_line = 0;
}  // namespace

extern "C" {
// One driver line; the answer as JSON text ("null" for a blank line or a comment), to be freed
// with velmora_free.
EMSCRIPTEN_KEEPALIVE char* velmora_drive(const char* line) {
    std::string answer;
    if (!g_session) {
        answer = R"({"ok": false, "error": "the game has not started"})";
    } else {
        try {
            const nlohmann::json j = g_session->Automation().Execute(line ? line : "", ++g_line);
            answer = j.is_null() ? "null" : j.dump();
        } catch (const std::exception& e) {
            answer = nlohmann::json{{"ok", false}, {"error", e.what()}}.dump();
        } catch (...) {
            answer = R"({"ok": false, "error": "the command stopped with an exception the driver does not know"})";
        }
    }
    return strdup(answer.c_str());
}

EMSCRIPTEN_KEEPALIVE void velmora_free(char* p) { std::free(p); }
}

int main() {
    static Velmora::App::Options options;  // the page's: a window, the browser's clock, the home folder
    try {
        g_session = new Velmora::App::Session(options);  // lives as long as the page
    } catch (const std::exception& e) {
        std::cerr << "velmora: " << e.what() << "\n";
        EM_ASM({ if (window.velmora) velmora.error = UTF8ToString($0); }, e.what());
        return 1;
    }
    return Velmora::App::RunWebLoop(*g_session);
}
