#include "environment/name_server.h"

#include <arpa/inet.h>
#include <arpa/nameser.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace corvane {
namespace {

bool is_address(const std::string& host) {
  std::array<unsigned char, sizeof(in6_addr)> bytes{};
  std::string bare = host;
  if (bare.size() > 2 && bare.front() == '[' && bare.back() == ']')
    bare = bare.substr(1, bare.size() - 2);
  return inet_pton(AF_INET, bare.c_str(), bytes.data()) == 1 ||
         inet_pton(AF_INET6, bare.c_str(), bytes.data()) == 1;
}

// One resolver state for one question, so no other thread's lookups are touched.
class ResolverState {
 public:
  ResolverState() {
    std::memset(&state_, 0, sizeof state_);
    ready_ = res_ninit(&state_) == 0;
  }
  ~ResolverState() {
    if (ready_)
      res_nclose(&state_);
  }
  ResolverState(const ResolverState&) = delete;
  ResolverState& operator=(const ResolverState&) = delete;

  bool ready() const { return ready_; }
  res_state get() { return &state_; }

 private:
  struct __res_state state_;
  bool ready_ = false;
};

}  // namespace

NameAnswer ask_name_servers(const std::string& host) {
  if (host.empty() || is_address(host))
    return NameAnswer::kExists;
  ResolverState resolver;
  if (!resolver.ready())
    return NameAnswer::kNoAnswer;
  res_state state = resolver.get();
  // The tool already waited for its own lookups; this question only tells why they failed.
  state->retrans = 1;
  state->retry = 1;
  if (state->nscount > 2)
    state->nscount = 2;
  std::array<unsigned char, 512> answer{};
  // The name as it is, without the search domains: each of them could cost another wait.
  if (res_nquery(state, host.c_str(), ns_c_in, ns_t_a, answer.data(),
                 static_cast<int>(answer.size())) >= 0) {
    return NameAnswer::kExists;
  }
  switch (state->res_h_errno) {
    case HOST_NOT_FOUND:
      return NameAnswer::kNoSuchName;
    case NO_DATA:  // the name is there, without an IPv4 address
      return NameAnswer::kExists;
    default:
      return NameAnswer::kNoAnswer;
  }
}

void tell_missing_name(NetworkFailure& failure, const MachineLayout& layout) {
  std::error_code ec;
  if (failure.cause != NetworkCause::kNameNotResolved ||
      !std::filesystem::exists(layout.resolv_conf, ec)) {
    return;
  }
  if (ask_name_servers(failure.host) == NameAnswer::kNoSuchName)
    failure.cause = NetworkCause::kNoSuchHost;
}

}  // namespace corvane
