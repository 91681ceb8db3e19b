/*
 * Tests the Host check, the base64 and Basic decoders, and the bounds PasswordCheck puts on
 * logins. The PasswordCheckTest fixture replaces the two costly or uncertain parts, the hash and
 * the clock, through the functions PasswordCheck is built with. Tests read the hash counter to
 * tell an answer that cost a hash from one given without it, and move `now` by hand to cross a
 * time limit exactly. Only the last test uses threads, holding hashes open until the bound is
 * reached.
 */
#include "gateway/access.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace {

TEST(AccessTest, HostNamesAndPort) {
    // "Desk" is listed with a capital and asked for as "desk", so case is ignored on the side of
    // the list too.
    const std::vector<std::string> names = {"127.0.0.1", "localhost", "Desk"};
    const struct {
        const char* host;
        bool allowed;
    } cases[] = {
        {"127.0.0.1:8080", true},
        {"localhost:8080", true},
        {"LOCALHOST:8080", true},
        {"desk", true},
        {"127.0.0.1", true},
        {"127.0.0.1:8081", false},
        {"127.0.0.1:", false},
        {"127.0.0.1:80a", false},
        {"evil.example:8080", false},
        {"localhost.:8080", false},
        {"", false},
        {":8080", false},
        {"[::1]:8080", false},
        {"127.0.0.1:08080x", false},
        {"127.0.0.1:123456", false},
    };
    for (const auto& c : cases) EXPECT_EQ(HostAllowed(c.host, names, 8080), c.allowed) << c.host;
    EXPECT_TRUE(HostAllowed("[::1]:8080", {"[::1]"}, 8080));
    // A bracketed literal carries no port of its own: its colons are not the port's.
    EXPECT_TRUE(HostAllowed("[::1]", {"[::1]"}, 8080));
    // A colon with nothing after it is a port that does not parse, not a missing port.
    EXPECT_FALSE(HostAllowed("[::1]:", {"[::1]"}, 8080));
    EXPECT_FALSE(HostAllowed("[::1]:8081", {"[::1]"}, 8080));
}

TEST(AccessTest, Base64BothWays) {
    // Lengths 0 to 6 meet each padding case twice or more; the last text needs its explicit length
    // because it starts with a NUL, and its 0xff shows up sign extension.
    const std::string texts[] = {"",     "f",     "fo",     "foo",
                                 "foob", "fooba", "foobar", std::string("\0\xff\x10", 3)};
    for (const std::string& text : texts) {
        std::string back;
        ASSERT_TRUE(DecodeBase64(EncodeBase64(text), back)) << text;
        EXPECT_EQ(back, text);
    }
    EXPECT_EQ(EncodeBase64("foobar"), "Zm9vYmFy");
    std::string out;
    // In turn: a wrong length twice, a character after a pad, a pad too early, padding before the
    // last group, and a space after a pad.
    for (const char* bad : {"Zm9", "Zm9v!", "Zg=a", "Z===", "Zm9vYg==Zm9v", "Zg= "})
        EXPECT_FALSE(DecodeBase64(bad, out)) << bad;
}

TEST(AccessTest, BasicCredentials) {
    std::string user, password;
    ASSERT_TRUE(DecodeBasicCredentials("Basic " + EncodeBase64("me:pa:ss"), user, password));
    EXPECT_EQ(user, "me");
    EXPECT_EQ(password, "pa:ss");
    // The scheme in lower case, two spaces after it and an empty password are all accepted.
    ASSERT_TRUE(DecodeBasicCredentials("basic  " + EncodeBase64("me:"), user, password));
    EXPECT_EQ(password, "");
    for (const std::string& bad :
         {std::string("Bearer ") + EncodeBase64("me:pw"), std::string("Basic"),
          "Basic " + EncodeBase64("nocolon"), "Basic " + EncodeBase64("me:p\nw"),
          std::string("Basic !!!!"), std::string("Basic")}) {
        EXPECT_FALSE(DecodeBasicCredentials(bad, user, password)) << bad;
    }
}

// A password check whose hash is a stand-in that counts its calls (and can be held), on a
// clock the test moves.
class PasswordCheckTest : public ::testing::Test {
protected:
    // The lambdas use the other members through `this`, so `check` is declared last: it is built
    // after them and destroyed before them.
    PasswordCheckTest()
        : check(
              Record(),
              [this](const std::string& password, const std::string&, unsigned long,
                     std::string& key) {
                  ++hashes;
                  std::unique_lock<std::mutex> wait(holdLock);
                  ++running;
                  // Waiting lets go of holdLock, so several hashes can be held at once; the right
                  // password passes even while others are held.
                  released.wait(wait, [&] { return !hold || password == "right"; });
                  --running;
                  // Only "right" yields the 32 "k" that Record() stores as the hash; the salt and
                  // iterations play no part.
                  key = password == "right" ? std::string(32, 'k') : std::string(32, 'x');
                  return true;
              },
              [this] { return now.load(); }) {}

    static PasswordRecord Record() {
        PasswordRecord record;
        record.user = "me";
        record.iterations = 600000;
        record.salt = std::string(16, 's');
        record.hash = std::string(32, 'k');
        return record;
    }
    static std::string Basic(const std::string& credentials) {
        return "Basic " + EncodeBase64(credentials);
    }

    std::atomic<int> hashes{0};
    std::atomic<long long> now{1000000};
    // Guards `hold` and `running`, which the test thread and the hashing threads share.
    std::mutex holdLock;
    std::condition_variable released;
    bool hold = false;
    int running = 0;
    PasswordCheck check;
};

TEST_F(PasswordCheckTest, EveryWrongLoginCostsOneHashAndARightOneIsRemembered) {
    // An unknown user costs the same hash as a wrong password, so timing tells neither.
    const struct {
        const char* credentials;
        LoginResult result;
    } cases[] = {
        {"me:wrong", LoginResult::kRefused},
        {"someone:right", LoginResult::kRefused},
        {"someone:wrong", LoginResult::kRefused},
        {"me:right", LoginResult::kAccepted},
    };
    int expected = 0;
    for (const auto& c : cases) {
        // One address serves for all the cases, as three failures stay below kFreeFailures and
        // slow nothing.
        EXPECT_EQ(check.Check(Basic(c.credentials), "192.0.2.7"), c.result) << c.credentials;
        EXPECT_EQ(hashes, ++expected) << c.credentials;
    }
    // The same header value again is answered from the remembered credentials, so the count of
    // hashes stays.
    EXPECT_EQ(check.Check(Basic("me:right"), "192.0.2.7"), LoginResult::kAccepted);
    EXPECT_EQ(hashes, expected);
}

// Each try comes from its own address, so no refusal here can be due to slowing. A password of 129
// bytes is refused unhashed, while one of 128 is hashed and refused as wrong.
TEST_F(PasswordCheckTest, LongOrMalformedPasswordsAreNotHashed) {
    EXPECT_EQ(check.Check(Basic("me:" + std::string(kMaxPasswordBytes + 1, 'a')), "192.0.2.7"),
              LoginResult::kRefused);
    EXPECT_EQ(check.Check(Basic("me:" + std::string(8192, 'a')), "192.0.2.8"),
              LoginResult::kRefused);
    EXPECT_EQ(check.Check("Basic !!", "192.0.2.9"), LoginResult::kRefused);
    EXPECT_EQ(hashes, 0);
    EXPECT_EQ(check.Check(Basic("me:" + std::string(kMaxPasswordBytes, 'a')), "192.0.2.10"),
              LoginResult::kRefused);
    EXPECT_EQ(hashes, 1);
}

TEST_F(PasswordCheckTest, FailuresFromOneAddressAreSlowed) {
    const std::string wrong = Basic("me:wrong");
    for (std::size_t i = 0; i < kFreeFailures; ++i)
        EXPECT_EQ(check.Check(wrong, "192.0.2.7"), LoginResult::kRefused) << i;
    EXPECT_EQ(hashes, static_cast<int>(kFreeFailures));
    // Slowed, the right password too, unhashed; another address is not.
    EXPECT_EQ(check.Check(wrong, "192.0.2.7"), LoginResult::kSlowDown);
    EXPECT_EQ(check.Check(Basic("me:right"), "192.0.2.7"), LoginResult::kSlowDown);
    EXPECT_EQ(hashes, static_cast<int>(kFreeFailures));
    EXPECT_EQ(check.Check(wrong, "192.0.2.8"), LoginResult::kRefused);
    EXPECT_EQ(check.Check(Basic("me:right"), "192.0.2.9"), LoginResult::kAccepted);
    // One try a second then, counted from the last try, not the last answer.
    now += kSlowTryMs - 1;
    EXPECT_EQ(check.Check(wrong, "192.0.2.7"), LoginResult::kSlowDown);
    now += 1;
    // The clock is now exactly kSlowTryMs past the last try let through, since the slowed tries
    // between did not move lastTry.
    EXPECT_EQ(check.Check(wrong, "192.0.2.7"), LoginResult::kRefused);
    EXPECT_EQ(check.Check(wrong, "192.0.2.7"), LoginResult::kSlowDown);
    now += kSlowTryMs;
    EXPECT_EQ(check.Check(Basic("me:right"), "192.0.2.7"), LoginResult::kAccepted);
    // A browser that logged in is never slowed, whatever its address does.
    EXPECT_EQ(check.Check(wrong, "192.0.2.7"), LoginResult::kRefused);
    EXPECT_EQ(check.Check(Basic("me:right"), "192.0.2.7"), LoginResult::kAccepted);
    // Once the failures are a minute old, the address is free again.
    now += kFailureWindowMs;
    // With the clock at 1062000 the kept failures are from 1000000 to 1002000. Before the fifth
    // try the oldest kept is 1002000, exactly 60000 old and so outside the window; after it all
    // five are new and the next try is slowed.
    for (std::size_t i = 0; i < kFreeFailures; ++i)
        EXPECT_EQ(check.Check(wrong, "192.0.2.7"), LoginResult::kRefused) << i;
    EXPECT_EQ(check.Check(wrong, "192.0.2.7"), LoginResult::kSlowDown);
}

TEST_F(PasswordCheckTest, HashesBeyondTheBoundAreTurnedAwayNotQueued) {
    {
        std::lock_guard<std::mutex> lock(holdLock);
        hold = true;
    }
    std::vector<std::thread> held;
    for (int i = 0; i < kConcurrentHashes; ++i) {
        held.emplace_back([this, i] {
            // Each thread has its own address, so the bound on hashes is what is tested and not
            // the slowing.
            EXPECT_EQ(check.Check(Basic("me:wrong"), "198.51.100." + std::to_string(i)),
                      LoginResult::kRefused);
        });
    }
    // Real time, unlike the fixture's clock, so that a hash that never starts fails the test
    // instead of hanging it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(holdLock);
            if (running == kConcurrentHashes)
                break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the hashes did not start";
        std::this_thread::yield();
    }
    EXPECT_EQ(check.Check(Basic("me:right"), "192.0.2.7"), LoginResult::kBusy);
    EXPECT_EQ(hashes, kConcurrentHashes);
    {
        // Changed under holdLock so that a waiter cannot test the old value and then sleep through
        // the notification.
        std::lock_guard<std::mutex> lock(holdLock);
        hold = false;
    }
    released.notify_all();
    // Check gives its slot back before it returns, so once both threads are joined the next login
    // finds a free one.
    for (auto& thread : held) thread.join();
    // A busy answer is no failure: the address is not slowed by it.
    EXPECT_EQ(check.Check(Basic("me:right"), "192.0.2.7"), LoginResult::kAccepted);
}

}  // namespace
