#include "server/tls_listener.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace server {
namespace {

constexpr std::time_t kValidity = std::time_t{3650} * 24 * 3600;

// Creates `path` with `mode` and writes `text`; fails when the file exists.
bool write_new(const std::string& path, const std::string& text, mode_t mode, std::string& error) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        error = path + (errno == EEXIST ? ": already there (remove it to make a new one)"
                                        : ": " + std::string(std::strerror(errno)));
        return false;
    }
    // The certificate is for everyone to have; the umask must not hide it.
    fchmod(fd, mode);
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = path + ": " + std::strerror(errno);
            ::close(fd);
            ::unlink(path.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) {
        error = path + ": " + std::strerror(errno);
        ::unlink(path.c_str());
        return false;
    }
    return true;
}

std::vector<std::string> default_names(const Settings& settings) {
    std::vector<std::string> names;
    std::string host;
    uint16_t port = 0;
    if (split_host_port(settings.tls_listen, host, port) && !host.empty() && host != "0.0.0.0" &&
        host != "::")
        names.push_back(host);
    char self[256] = {};
    if (gethostname(self, sizeof self - 1) == 0 && self[0]) names.emplace_back(self);
    for (const char* n : {"localhost", "127.0.0.1", "::1"}) names.emplace_back(n);
    std::vector<std::string> unique;
    for (const std::string& n : names)
        if (std::find(unique.begin(), unique.end(), n) == unique.end()) unique.push_back(n);
    return unique;
}

}  // namespace

bool TlsListener::load(const Settings& settings, std::string& error) {
    creds_ = tls::Credentials::server(settings.tls_cert, settings.tls_key, error);
    if (!creds_) error += " (korvane-server tls-init makes a self-signed pair)";
    return creds_ != nullptr;
}

std::unique_ptr<tls::Session> TlsListener::session(int fd, std::string& error) const {
    return tls::Session::server(*creds_, fd, error);
}

bool tls_init(const Settings& settings, std::vector<std::string> names, std::string& report,
              std::string& error) {
    if (names.empty()) names = default_names(settings);
    const std::time_t now = std::time(nullptr);
    tls::SelfSigned made;
    // An hour back: a player's clock a little behind still takes it.
    if (!tls::make_self_signed(names, now - 3600, now + kValidity, made, error)) return false;
    if (!write_new(settings.tls_key, made.key, 0600, error)) return false;
    if (!write_new(settings.tls_cert, made.certificate, 0644, error)) {
        ::unlink(settings.tls_key.c_str());
        return false;
    }
    std::vector<uint8_t> der;
    if (!tls::load_certificate(settings.tls_cert, der, error)) return false;
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
    report = "certificate " + settings.tls_cert + " and key " + settings.tls_key + " made for " +
             list + ", valid ten years\nSHA-256 " + tls::fingerprint(der) + "\nplayers copy " +
             settings.tls_cert +
             " beside their phone book and write the number as\n"
             "  NUMBER tls://HOST:PORT pin=" +
             settings.tls_cert.substr(settings.tls_cert.find_last_of('/') + 1) + "\n";
    return true;
}

}  // namespace server
