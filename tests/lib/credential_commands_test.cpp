// Credential and command-line client commands against the private Secret Service.
#include <gtest/gtest.h>

#include <regex>

#include "lib/command_driver.hpp"
#include "platform/credential_store.hpp"
#include "store_credentials.hpp"
#include "support/clock.hpp"
#include "totp_auth.hpp"

namespace ostrel::lib {
namespace {

using testing::CommandDriver;
using testing::Value;

constexpr const char* kPlayKey =
    R"({"type": "service_account", "client_email": "publisher@my-project.iam.gserviceaccount.com", "private_key": "-----BEGIN PRIVATE KEY-----\nMIIE\n-----END PRIVATE KEY-----\n"})";

class CredentialCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto name : {store_credentials::kAiApiKey, store_credentials::kPlayStoreJsonKey,
                      store_credentials::kAppleIssuerId, store_credentials::kAppleKeyId, store_credentials::kAppleP8Key}) {
      (void)platform::current_credential_store().remove(store_credentials::kService, name);
    }
  }
  static std::string args(std::initializer_list<std::pair<const char*, std::string>> kv) {
    Value v = Value::object();
    for (auto& [k, s] : kv) v[k] = s;
    return support::json::write_compact(v);
  }
  static bool has_secret(const std::string& ref) {
    return platform::current_credential_store().get(totp_auth::kService, ref).has_value();
  }
  CommandDriver d;
};

TEST_F(CredentialCommands, AiKeySaveReadAndRemove) {
  EXPECT_EQ(d.ok("cmd_get_api_key"), "");
  EXPECT_EQ(d.ok("cmd_save_api_key", args({{"apiKey", "sk-secret"}})), Value());
  EXPECT_EQ(d.ok("cmd_get_api_key"), "sk-secret");
  EXPECT_EQ(d.ok("cmd_save_api_key", args({{"apiKey", ""}})), Value());
  EXPECT_EQ(d.ok("cmd_get_api_key"), "");
}

TEST_F(CredentialCommands, StoreCredentialsAndTheirStatus) {
  EXPECT_EQ(d.call("cmd_get_store_credential_status")->json,
            R"({"play_store_configured":false,"apple_store_configured":false,"play_store_hint":"",)"
            R"("apple_key_id_hint":"","apple_issuer_id_hint":""})");
  EXPECT_EQ(d.error("cmd_save_play_store_credential", args({{"jsonKey", R"({"client_email": "a@b.c"})"}})),
            "JSON key must contain 'client_email' and 'private_key' fields");
  EXPECT_TRUE(d.error("cmd_save_play_store_credential", args({{"jsonKey", "{"}})).starts_with("Invalid JSON: "));
  EXPECT_EQ(d.ok("cmd_save_play_store_credential", args({{"jsonKey", kPlayKey}})), Value());
  auto status = d.ok("cmd_get_store_credential_status");
  EXPECT_EQ(status["play_store_configured"], true);
  EXPECT_EQ(status["play_store_hint"], "p***@m***.iam.gserviceaccount.com");
  EXPECT_EQ(status["apple_key_id_hint"], "");

  const std::string p8 = "-----BEGIN PRIVATE KEY-----\nMIGTAgEA\n-----END PRIVATE KEY-----";
  // Checked in order; nothing is written on a failure.
  EXPECT_EQ(d.error("cmd_save_apple_store_credential", args({{"issuerId", " "}, {"keyId", ""}, {"p8Key", p8}})),
            "Issuer ID is required");
  EXPECT_EQ(d.error("cmd_save_apple_store_credential", args({{"issuerId", "i"}, {"keyId", " "}, {"p8Key", p8}})),
            "Key ID is required");
  EXPECT_EQ(d.error("cmd_save_apple_store_credential", args({{"issuerId", "i"}, {"keyId", "k"}, {"p8Key", "x"}})),
            "P8 key must be a valid Apple private key (PEM format)");
  EXPECT_EQ(d.ok("cmd_get_store_credential_status")["apple_issuer_id_hint"], "");
  EXPECT_EQ(d.ok("cmd_save_apple_store_credential",
                 args({{"issuerId", "69a6de70-03db-47e3-e053-5b8c7c11a4d1"}, {"keyId", "2X9R4HXF34"}, {"p8Key", p8}})),
            Value());
  status = d.ok("cmd_get_store_credential_status");
  EXPECT_EQ(status["apple_store_configured"], true);
  EXPECT_EQ(status["apple_key_id_hint"], "2X9***");
  EXPECT_EQ(status["apple_issuer_id_hint"], "69a6***...a4d1");

  EXPECT_EQ(d.ok("cmd_delete_apple_store_credential"), Value());
  EXPECT_EQ(d.ok("cmd_delete_play_store_credential"), Value());
  // Deleting what is not there succeeds.
  EXPECT_EQ(d.ok("cmd_delete_apple_store_credential"), Value());
  EXPECT_EQ(d.ok("cmd_delete_play_store_credential"), Value());
  status = d.ok("cmd_get_store_credential_status");
  EXPECT_EQ(status["play_store_configured"], false);
  EXPECT_EQ(status["apple_store_configured"], false);
}

TEST_F(CredentialCommands, CliClientsAreCreatedListedAndRevoked) {
  EXPECT_EQ(d.ok("cmd_list_cli_clients"), Value::array());
  auto agent = d.call("cmd_create_cli_client", args({{"name", "Agent"}}));
  ASSERT_TRUE(agent->ok) << agent->json;
  EXPECT_TRUE(agent->json.starts_with(R"({"id":)"));
  auto created = support::json::parse(agent->json).value();
  EXPECT_EQ(created["name"], "Agent");
  const std::string secret = created["secret"];
  EXPECT_TRUE(std::regex_match(secret, std::regex("[A-Z2-7]{32}"))) << secret;

  auto clients = d.call("cmd_list_cli_clients");
  auto list = support::json::parse(clients->json).value();
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["created_at"], created["created_at"]);
  EXPECT_EQ(list[0]["last_used_step"], 0);
  EXPECT_EQ(clients->json.find("secret"), std::string::npos);
  EXPECT_EQ(clients->json.find(secret), std::string::npos);
  const std::string ref = list[0]["keychain_ref"];
  EXPECT_TRUE(std::regex_match(ref, std::regex("cli-totp-[0-9]{13}"))) << ref;
  EXPECT_TRUE(has_secret(ref));

  const std::string id = support::json::write_compact(created["id"]);
  EXPECT_EQ(d.ok("cmd_revoke_cli_client", R"({"id": )" + id + "}"), Value());
  EXPECT_FALSE(has_secret(ref));
  EXPECT_EQ(d.ok("cmd_list_cli_clients"), Value::array());
  EXPECT_EQ(d.error("cmd_revoke_cli_client", R"({"id": )" + id + "}"), "DB error: Query returned no rows");
}

TEST_F(CredentialCommands, ClientsMadeInOneMillisecondNeverShareASecret) {
  support::FakeClock clock(support::SysTime{std::chrono::milliseconds(1765843200123)});
  d.context().clock = &clock;
  // Another tool's entry already sits under the name this millisecond would give.
  ASSERT_TRUE(platform::current_credential_store().set(totp_auth::kService, "cli-totp-1765843200123", "KEEPME"));
  auto a = d.ok("cmd_create_cli_client", args({{"name", "a"}}));
  auto b = d.ok("cmd_create_cli_client", args({{"name", "b"}}));
  EXPECT_NE(a["secret"], b["secret"]);
  EXPECT_EQ(platform::current_credential_store().get(totp_auth::kService, "cli-totp-1765843200123").value(), "KEEPME");
  auto list = d.ok("cmd_list_cli_clients");
  ASSERT_EQ(list.size(), 2u);
  EXPECT_NE(list[0]["keychain_ref"], list[1]["keychain_ref"]);
  for (const auto& c : list) {
    EXPECT_NE(c["keychain_ref"], "cli-totp-1765843200123");
    (void)d.ok("cmd_revoke_cli_client", R"({"id": )" + support::json::write_compact(c["id"]) + "}");
  }
  (void)platform::current_credential_store().remove(totp_auth::kService, "cli-totp-1765843200123");
}

TEST_F(CredentialCommands, RevokingAClientWhoseSecretIsGoneSucceeds) {
  auto created = d.ok("cmd_create_cli_client", args({{"name", ""}}));
  auto list = d.ok("cmd_list_cli_clients");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["name"], "");
  ASSERT_TRUE(totp_auth::delete_secret(list[0]["keychain_ref"].get<std::string>()));
  EXPECT_EQ(d.ok("cmd_revoke_cli_client", R"({"id": )" + support::json::write_compact(created["id"]) + "}"), Value());
}

TEST(CredentialCommandsMemory, AStoreThatCannotBeWrittenLeavesNoClientRow) {
  auto store = std::make_shared<platform::MemoryCredentialStore>();
  platform::ScopedCredentialStore scoped(store);
  store->fail_with(platform::CredentialError::no_access("the keyring is locked"));
  CommandDriver d;
  const std::string err = d.error("cmd_create_cli_client", R"({"name": "x"})");
  EXPECT_TRUE(err.starts_with("Keychain init error: ") || err.starts_with("Failed to store secret in keychain: "))
      << err;
  EXPECT_EQ(d.ok("cmd_list_cli_clients"), Value::array());
}

TEST(InstallCommands, StatusAndAdvice) {
  CommandDriver d;
  auto status = d.call("cmd_get_cli_install_status");
  auto v = support::json::parse(status->json).value();
  EXPECT_TRUE(status->json.starts_with(R"({"installed":)"));
  EXPECT_EQ(v["platform"], "linux");
  EXPECT_TRUE(std::filesystem::path(v["path"].get<std::string>()).is_absolute());
  EXPECT_NE(v["path"].get<std::string>().find("test_lib"), std::string::npos);
  const auto advice = d.ok("cmd_install_cli");
  EXPECT_EQ(advice, "CLI is automatically added to PATH by the installer. Restart your terminal if not found.");
  EXPECT_EQ(d.ok("cmd_install_cli"), advice);
}

}  // namespace
}  // namespace ostrel::lib
