// SNMPv3 parameters: every field's default and range, texts that fill their field,
// a later load that forgets the earlier one, and the default user as a setting.
#include "printmgmt/snmpv3/snmp_v3_params.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "testing/root_fixture.h"
#include "win/registry.h"

namespace kelv::pm {
namespace {

// Checks the parameter object through its public interface only, with each object held by a
// pointer whose deleter calls release(). The cases start from a zeroed record, fill in what they
// need, load it and read the getters. Several load one object more than once, because a load must
// not let anything of the earlier one through.
struct Release {
    void operator()(ITNVPluginUSM* p) const { p->release(); }
};
using Plugin = std::unique_ptr<ITNVPluginUSM, Release>;

TNVUsmParams Zero() {
    TNVUsmParams p;
    std::memset(&p, 0, sizeof p);
    return p;
}

class UsmParamsTest : public kelv::testing::RootTest {};

TEST_F(UsmParamsTest, EmptyFieldsTakeTheDefaultsAndNothingIsBuiltIn) {
    Plugin plugin(CreatePluginUSM());
    ASSERT_TRUE(plugin);
    EXPECT_EQ(plugin->get_version(), -1);
    EXPECT_EQ(plugin->get_security_level(), 2);
    EXPECT_EQ(plugin->get_auth_protocol(), 1);
    EXPECT_EQ(plugin->get_priv_protocol(), 1);
    // No user and no pass phrases unless the caller or the settings give them.
    EXPECT_STREQ(plugin->get_user(), "");
    EXPECT_STREQ(plugin->get_auth_passphrase(), "");
    EXPECT_STREQ(plugin->get_priv_passphrase(), "");

    // A zeroed record is not the same as no record: its numbers are in range and replace the
    // defaults 2, 1, 1, while its empty texts are passed over.
    TNVUsmParams zero = Zero();
    plugin->set_params(0, &zero);
    EXPECT_EQ(plugin->get_version(), 0);
    EXPECT_EQ(plugin->get_security_level(), 0);  // an all-zero record gives 0, 0, 0
    EXPECT_EQ(plugin->get_auth_protocol(), 0);
    EXPECT_EQ(plugin->get_priv_protocol(), 0);
    EXPECT_STREQ(plugin->get_context_name(), "");
}

TEST_F(UsmParamsTest, OutOfRangeValuesKeepTheDefaults) {
    Plugin plugin(CreatePluginUSM());
    // The first row lies wholly outside 0 to 2 and gives the defaults. The third mixes both:
    // version 2 and privacy 0 are kept, level -5 becomes 2 and authentication 3 becomes 1.
    struct Row {
        int32_t version, level, auth, priv;
        int32_t want_version, want_level, want_auth, want_priv;
    } rows[] = {
        {3, 7, -1, 9, -1, 2, 1, 1},
        {-1, 1, 2, 2, -1, 1, 2, 2},
        {2, -5, 3, 0, 2, 2, 1, 0},
        {1, 2, 1, 2, 1, 2, 1, 2},
    };
    // All rows load the same object, so the third also shows the reset: without it, authentication
    // would still be 2 from the second row.
    for (const Row& row : rows) {
        TNVUsmParams p = Zero();
        p.security_level = row.level;
        p.auth_protocol = row.auth;
        p.priv_protocol = row.priv;
        plugin->set_params(row.version, &p);
        EXPECT_EQ(plugin->get_version(), row.want_version);
        EXPECT_EQ(plugin->get_security_level(), row.want_level);
        EXPECT_EQ(plugin->get_auth_protocol(), row.want_auth);
        EXPECT_EQ(plugin->get_priv_protocol(), row.want_priv);
    }
}

TEST_F(UsmParamsTest, TextsAreKeptWithinTheirFieldsAndALaterLoadForgets) {
    Plugin plugin(CreatePluginUSM());
    TNVUsmParams p = Zero();
    std::memset(p.user, 'u', sizeof p.user);  // no terminator at all
    std::memset(p.auth_passphrase, 'a', sizeof p.auth_passphrase);
    std::strcpy(p.priv_passphrase, "priv-phrase");
    std::memset(p.context_name, 'c', sizeof p.context_name);
    // Fetched before the first load and read after two of them, which holds only while the text
    // stays in the same buffer.
    const char* user = plugin->get_user();  // callers keep these pointers
    plugin->set_params(2, &p);
    // 64 bytes were given; the last place goes to the terminator, so 63 remain. The context name
    // likewise keeps 511 of 512.
    EXPECT_EQ(std::string(user), std::string(63, 'u'));
    EXPECT_EQ(std::string(plugin->get_auth_passphrase()), std::string(63, 'a'));
    EXPECT_STREQ(plugin->get_priv_passphrase(), "priv-phrase");
    EXPECT_EQ(std::strlen(plugin->get_context_name()), 511u);

    TNVUsmParams empty = Zero();
    plugin->set_params(2, &empty);
    EXPECT_STREQ(user, "");
    EXPECT_STREQ(plugin->get_auth_passphrase(), "");
    EXPECT_STREQ(plugin->get_priv_passphrase(), "");
    // The load before this one set the level to 0, so reading 2 here shows that a null record
    // still resets.
    plugin->set_params(2, nullptr);
    EXPECT_EQ(plugin->get_security_level(), 2);
}

TEST_F(UsmParamsTest, DefaultUserComesFromTheSettings) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kUsmSettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    // The size passed below counts the terminator: 9 bytes for 8 letters.
    const char name[] = "Kdrivers";
    ASSERT_EQ(RegSetValueExA(key, kUsmDefaultUserValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(name),
                             sizeof name),
              ERROR_SUCCESS);
    RegCloseKey(key);
    // Created after the value is written, since the constructor already reads the setting.
    Plugin plugin(CreatePluginUSM());
    EXPECT_STREQ(plugin->get_user(), "Kdrivers");
    TNVUsmParams p = Zero();
    std::strcpy(p.user, "operator");
    plugin->set_params(2, &p);
    EXPECT_STREQ(plugin->get_user(), "operator");
    TNVUsmParams empty = Zero();
    // The empty user field leaves what the reset has just read from the settings.
    plugin->set_params(2, &empty);
    EXPECT_STREQ(plugin->get_user(), "Kdrivers");  // not the earlier user
}

}  // namespace
}  // namespace kelv::pm
