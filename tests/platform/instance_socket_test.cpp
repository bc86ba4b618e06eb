/*
 * Checks the socket through which a second start of the program finds the running window and asks
 * it to come forward. A name is built from scope, class and title, one listener holds it, and
 * others connect to it and may send a request. The listener collects requests without waiting for
 * one.
 */
#include "platform/instance_socket.h"

#include <gtest/gtest.h>

#include <string>

#include "support/test_support.h"

namespace veltra {
namespace {

// A name no other test or running program uses.
std::string FreshName(const testing::TempDir& dir) {
  // The temporary directory's path serves as the scope, which sets the name apart.
  return InstanceSocketName(dir.path(), "class", "title");
}

TEST(InstanceSocket, NamesDifferByUserScopeClassAndTitleAndFitTheAddress) {
  const std::string name = InstanceSocketName(":0", "veltraMOB v0.1 beta 12", "veltraMOB");
  EXPECT_NE(name, InstanceSocketName(":1", "veltraMOB v0.1 beta 12", "veltraMOB"));
  EXPECT_NE(name, InstanceSocketName(":0", "other", "veltraMOB"));
  EXPECT_NE(name, InstanceSocketName(":0", "veltraMOB v0.1 beta 12", "other"));
  const std::string long_scope(300, 's');
  // A Unix socket address on Linux has 108 bytes for its path. The two long scopes differ only in
  // their last character, so merely cutting the name short would make them equal.
  EXPECT_LT(InstanceSocketName(long_scope, "c", "t").size(), 108u);
  EXPECT_NE(InstanceSocketName(long_scope, "c", "t"),
            InstanceSocketName(long_scope + "x", "c", "t"));
}

TEST(InstanceSocket, OneListenerPerNameAndItAnswersRaiseRequests) {
  testing::TempDir dir;
  const std::string name = FreshName(dir);
  EXPECT_FALSE(ConnectToInstance(name).valid()) << "nobody answers yet";
  FileDescriptor listener = ListenAsInstance(name);
  ASSERT_TRUE(listener.valid());
  EXPECT_FALSE(ListenAsInstance(name).valid()) << "a second window cannot take the name";
  EXPECT_FALSE(TakeRaiseRequests(listener)) << "nothing pending";

  // Looking only (connecting and hanging up) is no request; asking is.
  ConnectToInstance(name).Reset();
  EXPECT_FALSE(TakeRaiseRequests(listener));
  FileDescriptor connection = ConnectToInstance(name);
  ASSERT_TRUE(connection.valid());
  // The connection is moved in, so it must not be used afterwards.
  EXPECT_TRUE(SendRaiseRequest(std::move(connection)));
  EXPECT_TRUE(TakeRaiseRequests(listener));
  EXPECT_FALSE(TakeRaiseRequests(listener)) << "a request is taken once";

  // The name is free again as soon as the listener closes.
  listener.Reset();
  EXPECT_FALSE(ConnectToInstance(name).valid());
  EXPECT_TRUE(ListenAsInstance(name).valid());
}

}  // namespace
}  // namespace veltra
