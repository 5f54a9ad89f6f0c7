#include "kit/tests/WebServiceServer.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

namespace halvex::testing {

WebServiceServer::WebServiceServer(const std::string& certificateHost) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
        dup2(out[1], STDOUT_FILENO);
        execlp("python3", "python3", TERVALANE_WEB_SERVICE_SERVER, folder_.path().c_str(),
               certificateHost.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    FILE* stream = fdopen(out[0], "r");
    if (pid_ < 0 || !stream || fscanf(stream, "%d", &port_) != 1 || port_ <= 0) {
        if (stream)
            fclose(stream);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        throw std::runtime_error("the web service test server did not start");
    }
    fclose(stream);
}

WebServiceServer::~WebServiceServer() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

HalvexHTTPConfiguration WebServiceServer::configuration(const std::string& trusted) const {
    return {trusted, {"::127.0.0.1:" + std::to_string(port_)}};
}

} // namespace halvex::testing
