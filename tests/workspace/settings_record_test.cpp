/*
 * Pins the JSON form of AppSettings: the text written for a record, what the reader fills in or
 * refuses, and the rewrite of one retired template address. Records go through settings_file_text,
 * to_compact_json, parse_settings_file and decode_json in memory, without a settings file on disk.
 * Expected texts are compared whole, so a changed key name, key order or error message shows up
 * here. The tests share no state and can run in any order.
 */
#include "workspace/settings_record.h"

#include <gtest/gtest.h>

namespace trevalune {
namespace {

TEST(SettingsRecord, DefaultsAndTheFileForm) {
    const AppSettings defaults;
    // Comparing the whole text makes the two-space indent, the null for an absent optional and the
    // lack of a final newline part of the contract. The two addresses come from their functions,
    // so this check holds whatever they return.
    EXPECT_EQ(settings_file_text(defaults),
              "{\n"
              "  \"theme\": \"corventis-dark\",\n"
              "  \"defaultShell\": null,\n"
              "  \"corventisCliPath\": null,\n"
              "  \"showReportPanel\": true,\n"
              "  \"lastWorkspaceId\": null,\n"
              "  \"veltraneUrl\": \"" +
                  default_veltrane_url() +
                  "\",\n"
                  "  \"templateUrl\": \"" +
                  default_template_url() +
                  "\",\n"
                  "  \"comfortPromptEnabled\": true,\n"
                  "  \"kivAutoRoute\": true,\n"
                  "  \"toolsTab\": \"report\"\n"
                  "}");
    EXPECT_TRUE(default_veltrane_url().starts_with("https://"));
    EXPECT_FALSE(default_veltrane_url().ends_with("/"));
    EXPECT_TRUE(default_template_url().starts_with("https://"));
    EXPECT_TRUE(default_template_url().ends_with("/api/template-service"));

    AppSettings chosen;
    chosen.default_shell = "/bin/zsh";
    // The quote inside the id forces escaping: it is written as \" and has to come back as one
    // plain quote in the round trip.
    chosen.last_workspace_id = "w\"1";
    EXPECT_EQ(to_compact_json(to_json(chosen)),
              R"({"theme":"corventis-dark","defaultShell":"/bin/zsh","corventisCliPath":null,"showReportPanel":true,)"
              R"("lastWorkspaceId":"w\"1","veltraneUrl":")" +
                  default_veltrane_url() + R"(","templateUrl":")" + default_template_url() +
                  R"(","comfortPromptEnabled":true,"kivAutoRoute":true,"toolsTab":"report"})");
    const auto round_trip = parse_settings_file(settings_file_text(chosen));
    ASSERT_TRUE(round_trip) << round_trip.error_text();
    EXPECT_EQ(*round_trip, chosen);
}

TEST(SettingsRecord, KeysLeftOutOfAStoredRecord) {
    // These two keys are the ones an object must have. The array under the unknown key has to be
    // skipped without an error.
    const auto read = parse_settings_file(R"({"showReportPanel": false, "theme": "light", "unknown": [1]})");
    ASSERT_TRUE(read) << read.error_text();
    AppSettings expected;
    expected.theme = "light";
    expected.show_report_panel = false;
    expected.comfort_prompt_enabled = false;  // off for a record stored without it
    EXPECT_EQ(*read, expected);
    EXPECT_TRUE(read->kiv_auto_route);
    EXPECT_EQ(read->tools_tab, "report");
}

TEST(SettingsRecord, ArrayForm) {
    // Elements fill fields by position, in the order the keys are written. Here false is
    // showReportPanel and "w" is lastWorkspaceId; the five places after them may be left out and
    // take the same fallbacks as missing keys.
    const auto five = decode_json<AppSettings>(Json::parse(R"(["t", null, "/cli", false, "w"])"));
    ASSERT_TRUE(five) << five.error_text();
    EXPECT_EQ(five->corventis_cli_path, "/cli");
    EXPECT_EQ(five->last_workspace_id, "w");
    EXPECT_FALSE(five->comfort_prompt_enabled);
    EXPECT_EQ(five->veltrane_url, default_veltrane_url());

    const auto ten = decode_json<AppSettings>(
        Json::parse(R"(["t", "sh", null, true, null, "https://v", "https://t", true, false, "kiv"])"));
    ASSERT_TRUE(ten) << ten.error_text();
    EXPECT_EQ(ten->template_url, "https://t");
    EXPECT_FALSE(ten->kiv_auto_route);
    EXPECT_EQ(ten->tools_tab, "kiv");
}

TEST(SettingsRecord, ReadErrors) {
    struct Case {
        const char* text;
        const char* error;
    };
    // A key that may be absent still may not be null, as toolsTab shows. Arrays are stricter than
    // objects: four elements stop before lastWorkspaceId, which an object can omit, and eleven
    // exceed the ten fields.
    const Case cases[] = {
        {R"({"showReportPanel": true})", "missing field `theme`"},
        {R"({"theme": "t"})", "missing field `showReportPanel`"},
        {R"({"theme": "t", "showReportPanel": true, "theme": "u"})", "duplicate field `theme`"},
        {R"({"theme": "t", "showReportPanel": null})", "invalid type: null, expected a boolean"},
        {R"({"theme": "t", "showReportPanel": true, "toolsTab": null})", "invalid type: null, expected a string"},
        {R"({"theme": "t", "showReportPanel": true, "kivAutoRoute": "yes"})",
         "invalid type: string \"yes\", expected a boolean"},
        {R"("t")", "invalid type: string \"t\", expected struct AppSettings"},
        {R"(["t", null, null, true])", "invalid length 4, expected struct AppSettings with 10 elements"},
        {R"(["t", null, null, true, null, "v", "t", true, true, "r", "more"])",
         "invalid length 11, expected fewer elements in array"},
    };
    for (const Case& c : cases) {
        const auto read = parse_settings_file(c.text);
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error_text(), c.error) << c.text;
    }
    // Text after the value, a leading byte-order mark and a trailing comma each make the file
    // unreadable. Just the refusal is checked, not the wording.
    const char* unreadable[] = {
        R"({"theme": "t", "showReportPanel": true} x)",
        "\xEF\xBB\xBF{\"theme\": \"t\", \"showReportPanel\": true}",
        R"({"theme": "t", "showReportPanel": true,})",
    };
    for (const char* text : unreadable) EXPECT_FALSE(parse_settings_file(text)) << text;
}

TEST(SettingsRecord, RetiredTemplateAddressMigrates) {
    const std::string retired(kRetiredTemplateUrl);
    struct Case {
        std::string stored;
        std::string loaded;
    };
    // Slashes at the end are ignored when looking for the retired address, so one or three still
    // match, but a further path does not. An address that does not match keeps its own slash, as
    // the last case shows.
    const Case cases[] = {
        {retired, default_template_url()},
        {retired + "/", default_template_url()},
        {retired + "///", default_template_url()},
        {retired + "/api", retired + "/api"},
        {"HTTPS://TEMPLATES.CORVENTIS.IO", "HTTPS://TEMPLATES.CORVENTIS.IO"},
        {"https://example.test/", "https://example.test/"},
    };
    for (const Case& c : cases) {
        AppSettings settings;
        settings.template_url = c.stored;
        migrate_retired_template_url(settings);
        EXPECT_EQ(settings.template_url, c.loaded) << c.stored;
    }
}

}  // namespace
}  // namespace trevalune
