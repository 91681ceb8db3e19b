/*
 * Checks how the gateway's command line is parsed and which texts are built from it: arguments for
 * the start at logon, administrator lines and first settings. Option tests pass word lists to the
 * parser and look at the filled fields or the error. The logon test then hands the parsed options
 * on to RunAtLogonArguments, so it covers the path that --install takes in GatewayMain. Generated
 * texts are compared whole, so a changed blank, order or line end fails.
 */
#include "gateway/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(OptionsTest, DefaultsAndEachOption) {
    GatewayOptions o;
    std::string error;
    ASSERT_TRUE(ParseGatewayOptions({}, o, error));
    EXPECT_EQ(o.address, "127.0.0.1");
    EXPECT_EQ(o.port, 8080);
    // The assignment in the argument yields `o` itself, reset before the call, so no value from
    // the parse before can satisfy a check.
    ASSERT_TRUE(ParseGatewayOptions({"--listen", "192.168.1.5:9000", "--dir", "C:\\Music box",
                                     "--no-auth", "--install", "--cgi-timeout", "5"},
                                    o = GatewayOptions(), error))
        << error;
    EXPECT_EQ(o.address, "192.168.1.5");
    EXPECT_EQ(o.port, 9000);
    EXPECT_EQ(o.dir, "C:\\Music box");
    EXPECT_TRUE(o.noAuth && o.install && !o.uninstall);
    EXPECT_EQ(o.cgiSeconds, 5);
    // An empty address before the colon is accepted here because --lan looks the address up;
    // without --lan the same form is refused.
    ASSERT_TRUE(ParseGatewayOptions({"--lan", "--listen", ":8081"}, o = GatewayOptions(), error));
    EXPECT_TRUE(o.lan);
    EXPECT_EQ(o.address, "");
    EXPECT_EQ(o.port, 8081);
}

TEST(OptionsTest, RefusedCommandLines) {
    const std::vector<std::vector<std::string>> bad = {
        {"--bogus"},
        {"--listen"},
        {"--listen", "127.0.0.1"},
        {"--listen", "127.0.0.1:0"},
        {"--listen", "127.0.0.1:65536"},
        {"--listen", "127.0.0.1:08080"},
        {"--listen", "256.0.0.1:80"},
        {"--listen", "1.2.3:80"},
        {"--listen", "01.2.3.4:80"},
        {"--listen", "host.example:80"},
        {"--listen", ":80"},
        {"--lan", "--listen", "10.0.0.1:80"},
        {"--install", "--uninstall"},
        {"--install", "--stop"},
        {"--stop", "--uninstall"},
        {"--find-player", "--install"},
        {"--stop", "--stop"},
        {"--lan", "--lan"},
        {"--dir", ""},
        {"--cgi-timeout", "0"},
        {"--cgi-timeout", "x"},
    };
    for (const auto& args : bad) {
        GatewayOptions o;
        std::string error;
        EXPECT_FALSE(ParseGatewayOptions(args, o, error)) << args[0];
        // GatewayMain prints this text before the usage, so a refusal without it would leave the
        // user no reason.
        EXPECT_FALSE(error.empty());
    }
}

TEST(OptionsTest, TheStartAtLogonKeepsTheServingOptions) {
    GatewayOptions o;
    std::string error;
    // The relative folder "m" must come back as the absolute path, since a start at logon has
    // another working directory.
    ASSERT_TRUE(ParseGatewayOptions({"--lan", "--install", "--dir", "m"}, o, error));
    // Started at logon, it runs without a console window ("--logon").
    EXPECT_EQ(RunAtLogonArguments(o, "C:\\Users\\me\\m"),
              (std::vector<std::string>{"--logon", "--lan", "--dir", "C:\\Users\\me\\m"}));
    // Defaults are left out: --install alone leaves nothing to repeat except --logon.
    ASSERT_TRUE(ParseGatewayOptions({"--install"}, o = GatewayOptions(), error));
    EXPECT_EQ(RunAtLogonArguments(o, ""), std::vector<std::string>{"--logon"});
    ASSERT_TRUE(
        ParseGatewayOptions({"--listen", "127.0.0.1:9", "--install"}, o = GatewayOptions(), error));
    EXPECT_EQ(RunAtLogonArguments(o, ""),
              (std::vector<std::string>{"--logon", "--listen", "127.0.0.1:9"}));
    // The port of --lan, as the command line gave it.
    ASSERT_TRUE(
        ParseGatewayOptions({"--lan", "--listen", ":9", "--install"}, o = GatewayOptions(), error));
    EXPECT_EQ(RunAtLogonArguments(o, ""),
              (std::vector<std::string>{"--logon", "--lan", "--listen", ":9"}));
}

TEST(OptionsTest, TheAdministratorsLinesQuoteTheUser) {
    EXPECT_EQ(AdministratorLines("http://+:8080/", "DESK\\Jo Smith", 8080),
              (std::vector<std::string>{
                  "netsh http add urlacl url=http://+:8080/ user=\"DESK\\Jo Smith\"",
                  "netsh advfirewall firewall add rule name=\"tunlet-serve\" dir=in action=allow "
                  "protocol=TCP localport=8080 profile=private"}));
}

TEST(OptionsTest, TheFirstSettingsOpenOnTheMusicFolder) {
    EXPECT_EQ(FirstSettings("C:\\Users\\me\\Music", false),
              "[tunlet]\r\ncurrentFolder=C:\\Users\\me\\Music\r\n"
              "rootFolder=C:\\Users\\me\\Music\r\n");
    // A drive's root keeps its backslash, as "M:" alone would mean the current folder on that
    // drive.
    EXPECT_EQ(FirstSettings("M:\\", true),
              "[tunlet]\r\ncurrentFolder=M:\\\r\nrootFolder=M:\\\r\nfixedPlayer=1\r\n");
    // No music folder that the file can name: the program's own default stays.
    EXPECT_EQ(FirstSettings("", true), "[tunlet]\r\nfixedPlayer=1\r\n");
}

TEST(OptionsTest, Addresses) {
    EXPECT_TRUE(IsLoopbackAddress("127.0.0.1"));
    EXPECT_TRUE(IsLoopbackAddress("127.9.9.9"));
    EXPECT_FALSE(IsLoopbackAddress("10.0.0.1"));
    // Beginning with 127 is not enough: three numbers make no address.
    EXPECT_FALSE(IsLoopbackAddress("127.0.0"));
    EXPECT_TRUE(IsIPv4Address("0.0.0.0"));
    EXPECT_FALSE(IsIPv4Address("1.2.3.4."));
    EXPECT_FALSE(IsIPv4Address("1..3.4"));
}

}  // namespace
