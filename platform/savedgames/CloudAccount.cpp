// HTTP calls to the cloud saved-games service and this machine's account file.
#include "platform/savedgames/CloudAccount.h"

#include <httplib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "cloud/wire/CloudWire.h"
#include "engine/UserDirs.h"

namespace Velmora::Platform {

Engine::SavedGameRequestStatus CloudReply::Status() const {
    if (httpStatus == 0)
        return unreachable || cutShort ? Engine::SavedGameRequestStatus::TimeoutError
                                       : Engine::SavedGameRequestStatus::InternalError;
    return CloudWire::StatusFromHttp(httpStatus);
}

struct CloudHttp::Impl {
    std::string server;
    std::unique_ptr<httplib::Client> client;

    CloudReply Call(const std::string& method, const char* route, const nlohmann::json* body, const std::string& token) {
        CloudReply reply;
        if (!client || !client->is_valid()) {
            reply.error = "the service address " + server + " is not an http or https URL";
            return reply;
        }
        httplib::Headers headers;
        if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
        httplib::Result r = method == "GET" ? client->Get(route, headers)
                                            : client->Post(route, headers, body ? body->dump() : "{}", "application/json");
        if (!r) {
            const httplib::Error e = r.error();
            reply.unreachable = e == httplib::Error::Connection || e == httplib::Error::ConnectionTimeout;
            switch (e) {
                case httplib::Error::Connection:
                case httplib::Error::ConnectionTimeout: reply.error = "cannot reach " + server; break;
                case httplib::Error::Read:
                case httplib::Error::Write: reply.error = "the service at " + server + " timed out or closed the connection"; break;
                case httplib::Error::SSLServerVerification: reply.error = "the certificate of " + server + " is not trusted"; break;
                default: reply.error = "request to " + server + " failed: " + httplib::to_string(e); break;
            }
            reply.cutShort = e == httplib::Error::Read || e == httplib::Error::Write;
            return reply;
        }
        reply.httpStatus = r->status;
        try {
            reply.body = r->body.empty() ? nlohmann::json::object() : nlohmann::json::parse(r->body);
            if (!reply.body.is_object()) throw std::runtime_error("not an object");
        } catch (const std::exception&) {
            reply.body = nlohmann::json::object();
            if (reply.httpStatus == 200) {
                reply.httpStatus = 502;
                reply.error = "the service answered with something other than JSON";
            }
        }
        if (reply.httpStatus != 200 && reply.error.empty()) {
            const std::string text = reply.body.contains("error") && reply.body["error"].is_string()
                                         ? reply.body["error"].get<std::string>()
                                         : std::string("no reason given");
            reply.error = "the service answered " + std::to_string(reply.httpStatus) + ": " + text;
        }
        return reply;
    }
};

CloudHttp::CloudHttp(std::string server, int timeoutMs, std::string caFile) : _impl(std::make_unique<Impl>()) {
    _impl->server = std::move(server);
    const bool http = _impl->server.rfind("http://", 0) == 0, https = _impl->server.rfind("https://", 0) == 0;
    if (!http && !https) return;
    _impl->client = std::make_unique<httplib::Client>(_impl->server);
    const auto timeout = std::chrono::milliseconds(std::max(1, timeoutMs));
    _impl->client->set_connection_timeout(timeout);
    _impl->client->set_read_timeout(timeout);
    _impl->client->set_write_timeout(timeout);
    _impl->client->set_keep_alive(false);
    if (https) {
        _impl->client->enable_server_certificate_verification(true);
        if (!caFile.empty()) _impl->client->set_ca_cert_path(caFile);
    }
}

CloudHttp::~CloudHttp() = default;
bool CloudHttp::Valid() const { return _impl->client && _impl->client->is_valid(); }

CloudReply CloudHttp::Post(const char* route, const nlohmann::json& body, const std::string& token) {
    return _impl->Call("POST", route, &body, token);
}
CloudReply CloudHttp::Get(const char* route, const std::string& token) { return _impl->Call("GET", route, nullptr, token); }

// ------------------------------------------------------------------ the account file

std::string CloudAccount::DefaultPath() { return Engine::UserDirs::ConfigDir() + "/cloud-account.json"; }

std::optional<CloudCredentials> CloudAccount::Load(const std::string& path, std::string& error) {
    std::string text;
    if (!Engine::ReadFile(path, text)) {
        error = "no account file " + path;
        return std::nullopt;
    }
    try {
        const auto j = nlohmann::json::parse(text);
        CloudCredentials c;
        c.server = j.at("server").get<std::string>();
        c.player = j.at("player").get<std::string>();
        c.token = j.at("token").get<std::string>();
        c.merged = j.value("merged", false);
        if (CloudWire::BearerToken("Bearer " + c.token).empty()) throw std::runtime_error("bad token");
        // Someone widened the file's permissions: narrow them again.
        struct stat st{};
        if (stat(path.c_str(), &st) == 0 && (st.st_mode & 077)) chmod(path.c_str(), 0600);
        return c;
    } catch (const std::exception&) {
        error = "the account file " + path + " is damaged";
        return std::nullopt;
    }
}

bool CloudAccount::Save(const std::string& path, const CloudCredentials& c) {
    const nlohmann::json j = {{"server", c.server}, {"player", c.player}, {"token", c.token}, {"merged", c.merged}};
    // WriteFileAtomically creates its temporary file with mode 0600 before the rename.
    if (!Engine::WriteFileAtomically(path, j.dump(2) + "\n")) return false;
    return chmod(path.c_str(), 0600) == 0;
}

std::string CloudAccount::NormalServer(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

std::string CloudAccount::DeviceName() {
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) != 0 || !host[0]) return "desktop";
    return std::string(host).substr(0, 200);
}

CloudAccount::Outcome CloudAccount::SignUp(const std::string& url, const std::string& player, const std::string& password,
                                           bool create, int timeoutMs, const std::string& caFile) {
    Outcome o;
    const std::string server = NormalServer(url);
    CloudHttp http(server, timeoutMs, caFile);
    if (!http.Valid()) {
        o.message = "the server must be an http:// or https:// URL, not " + server;
        return o;
    }
    const CloudReply r = http.Post(create ? CloudWire::Route::Register : CloudWire::Route::Login,
                                   {{"player", player}, {"password", password}, {"device", DeviceName()}});
    if (r.httpStatus != 200) {
        o.message = r.error;
        return o;
    }
    try {
        o.credentials.server = server;
        o.credentials.player = r.body.at("player").get<std::string>();
        o.credentials.token = r.body.at("token").get<std::string>();
    } catch (const std::exception&) {
        o.message = "the service's answer has no token";
        return o;
    }
    o.ok = true;
    return o;
}

}  // namespace Velmora::Platform
