// Every network test runs through in-netns. This one proves that the namespace is really there,
// so no test of a broken network passes because it happened to reach a real one.
#include <arpa/inet.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "loopback_http.h"
#include "support/process.h"

namespace corvane {
namespace {

std::vector<std::string> interface_names() {
  std::vector<std::string> names;
  if (struct if_nameindex* list = if_nameindex()) {
    for (struct if_nameindex* entry = list; entry->if_index != 0; ++entry)
      names.emplace_back(entry->if_name);
    if_freenameindex(list);
  }
  return names;
}

enum class Wait { kNo, kYes };

// The errno of a TCP connect, 0 when connected. Without waiting, EINPROGRESS means the address
// is routed and the answer has yet to come.
int connect_error(const char* ip, int port, Wait wait) {
  UniqueFd fd(
      socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (wait == Wait::kNo ? SOCK_NONBLOCK : 0), 0));
  if (!fd.valid())
    return errno;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, ip, &address.sin_addr);
  return connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 ? 0 : errno;
}

TEST(NetworkNamespace, OnlyLoopbackIsReachable) {
  EXPECT_EQ(interface_names(), std::vector<std::string>{"lo"});

  addrinfo hints{};
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int lookup = getaddrinfo("github.com", "443", &hints, &found);
  if (found)
    freeaddrinfo(found);
  EXPECT_NE(lookup, 0) << "an outside name was resolved";

  // TEST-NET-1: with a default route this would wait (EINPROGRESS); here no route leads there.
  int outside = connect_error("192.0.2.1", 443, Wait::kNo);
  EXPECT_EQ(outside, ENETUNREACH) << os_error_text(outside);

  testing::LoopbackHttpServer server({});
  int inside = connect_error("127.0.0.1", server.port(), Wait::kYes);
  EXPECT_EQ(inside, 0) << os_error_text(inside);
}

}  // namespace
}  // namespace corvane
