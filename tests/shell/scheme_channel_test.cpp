/*
 * Checks that a stored reply text is handed out once under a name of 32 hexadecimal digits, that a
 * call secret holds until it is forgotten, and that a slot name is cut from a reply path. The slot
 * tests use the name returned by put as the key for take, and count what still waits with size.
 * The secret's test is one sequence in which issue and forget change what admits accepts, so its
 * steps cannot be reordered.
 */
#include "shell/scheme_channel.h"

#include <gtest/gtest.h>

#include <set>

namespace trevalune::shell {
namespace {

TEST(ReplySlots, HandEachTextOutOnceUnderItsOwnUnguessableName) {
    ReplySlots slots;
    std::set<std::string> names;
    for (int i = 0; i < 100; ++i) {
        const std::string name = slots.put("text " + std::to_string(i));
        // 128 bits, as 32 lower-case hexadecimal digits.
        ASSERT_EQ(name.size(), 32U) << name;
        EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), std::string::npos) << name;
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 100U);
    // The length 9 is given because a string built from the bare literal would end at the NUL,
    // after "holds".
    const std::string name = slots.put(std::string("holds\0NUL", 9));
    EXPECT_EQ(slots.take(name), ReplyText(std::string("holds\0NUL", 9)));
    EXPECT_EQ(slots.take(name), std::nullopt) << "a second fetch finds nothing";
    const auto streamed = std::make_shared<StreamedText>();
    const std::string streamed_name = slots.put(streamed);
    EXPECT_EQ(slots.take(streamed_name), ReplyText(streamed)) << "a text still being made, the same one";
    EXPECT_EQ(slots.take(streamed_name), std::nullopt);
    // Both later texts were taken, so only the 100 from the loop still wait.
    EXPECT_EQ(slots.size(), 100U);
}

TEST(ReplySlots, GiveNothingForANameThatIsNotWaitingAndDropAllWithTheirDocument) {
    ReplySlots slots;
    const std::string name = slots.put("large");
    for (const std::string& other :
         {std::string(), name.substr(1), name + "0", std::string(32, '0'), name.substr(0, 31) + "/"})
        EXPECT_EQ(slots.take(other), std::nullopt) << other;
    // The failed takes, near misses of the real name among them, left the waiting text in place.
    EXPECT_EQ(slots.size(), 1U);
    slots.clear();
    EXPECT_EQ(slots.take(name), std::nullopt);
}

TEST(CallSecret, AdmitsTheCurrentSecretOnlyAndIsNewForEachDocument) {
    CallSecret secret;
    EXPECT_FALSE(secret.admits("")) << "none issued yet";
    const std::string first = secret.issue();
    ASSERT_EQ(first.size(), 32U);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos) << first;
    EXPECT_EQ(secret.issue(), first) << "asked again for the same document";
    std::string flipped = first;
    // Changes the last digit to a different one, so the length and alphabet stay valid and only
    // the value is wrong.
    flipped.back() = flipped.back() == '0' ? '1' : '0';
    for (const std::string& wrong : {std::string(), first.substr(0, 31), first + "0", flipped, std::string(32, '0')})
        EXPECT_FALSE(secret.admits(wrong)) << wrong;
    EXPECT_TRUE(secret.admits(first));
    secret.forget();  // the document was replaced
    EXPECT_FALSE(secret.admits(first));
    EXPECT_FALSE(secret.admits(""));
    const std::string second = secret.issue();
    EXPECT_NE(second, first);
    EXPECT_TRUE(secret.admits(second));
    EXPECT_FALSE(secret.admits(first));
}

TEST(ReplySlots, AreFoundUnderTheirOwnPathOnly) {
    const std::pair<const char*, std::optional<std::string_view>> cases[] = {
        {"/~reply/0a1b", "0a1b"},      {"/~reply/", ""},
        {"/index.html", std::nullopt}, {"/~replyx/0a1b", std::nullopt},
        {"~reply/0a1b", std::nullopt}, {"/assets/~reply/0a1b", std::nullopt},
    };
    // An empty slot name and no slot at all are different results: "/~reply/" gives "", a foreign
    // path gives nullopt.
    for (const auto& [path, slot] : cases) EXPECT_EQ(reply_slot_of(path), slot) << path;
}

}  // namespace
}  // namespace trevalune::shell
