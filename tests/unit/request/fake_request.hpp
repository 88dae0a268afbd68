// An FCGX_Request over memory: environment parameters and an input stream that hands out
// the body in fragments of a chosen size, as the FastCGI kit does with its records.
#ifndef TESTS_UNIT_REQUEST_FAKE_REQUEST_HPP
#define TESTS_UNIT_REQUEST_FAKE_REQUEST_HPP

#include <fcgiapp.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

class FakeRequest {
  public:
    FakeRequest(std::vector<std::pair<std::string, std::string>> params, std::string body = {},
                size_t fragment = 4096)
        : body_(std::move(body)), fragment_(fragment ? fragment : 1) {
        for (auto &[k, v] : params) env_.push_back(k + "=" + v);
        for (auto &s : env_) envp_.push_back(s.data());
        envp_.push_back(nullptr);
        std::memset(&in_, 0, sizeof in_);
        in_.isReader = 1;
        in_.fillBuffProc = fill;
        in_.data = this;
        std::memset(&req_, 0, sizeof req_);
        req_.in = &in_;
        req_.envp = envp_.data();
    }
    FakeRequest(const FakeRequest &) = delete;
    FakeRequest &operator=(const FakeRequest &) = delete;

    FCGX_Request *get() { return &req_; }
    FCGX_Stream *in() { return &in_; }
    // Bytes of the body not yet taken from the stream.
    size_t unread() const {
        return body_.size() - given_ + static_cast<size_t>(in_.stop - in_.rdNext);
    }

  private:
    static void fill(FCGX_Stream *s) {
        auto *self = static_cast<FakeRequest *>(s->data);
        if (self->given_ == self->body_.size()) {
            s->isClosed = 1;
            return;
        }
        size_t n = std::min(self->fragment_, self->body_.size() - self->given_);
        auto *p = reinterpret_cast<unsigned char *>(self->body_.data()) + self->given_;
        s->rdNext = s->stopUnget = p;
        s->stop = s->wrNext = p + n;
        self->given_ += n;
    }

    std::vector<std::string> env_;
    std::vector<char *> envp_;
    std::string body_;
    size_t fragment_;
    size_t given_ = 0;
    FCGX_Stream in_;
    FCGX_Request req_;
};

#endif
