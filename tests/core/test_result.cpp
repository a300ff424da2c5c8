// The result type: a value or an error with its message and code, never both.
#include "core/Result.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

using core::Error;
using core::Result;

namespace {
core::Result<int> half(int n) {
    if (n % 2 != 0) return core::Error(QStringLiteral("%1 is odd").arg(n), 3);
    return n / 2;
}

core::Result<void> even(int n) {
    if (n % 2 != 0) return core::Error(QStringLiteral("odd"));
    return {};
}
} // namespace

TEST(Result, HoldsAValueOrAnError) {
    const core::Result<int> four = half(8);
    ASSERT_TRUE(four.ok());
    EXPECT_TRUE(bool(four));
    EXPECT_EQ(*four, 4);

    const core::Result<int> odd = half(7);
    ASSERT_FALSE(odd.ok());
    EXPECT_FALSE(bool(odd));
    EXPECT_EQ(odd.message(), QStringLiteral("7 is odd"));
    EXPECT_EQ(odd.code(), 3);
    EXPECT_EQ(odd.error().code, 3);

    EXPECT_TRUE(even(2).ok());
    const core::Result<void> no = even(3);
    ASSERT_FALSE(no.ok());
    EXPECT_EQ(no.message(), QStringLiteral("odd"));
    EXPECT_EQ(no.code(), 0); // no code of its own
}

// A value of the message's own type is a value, not an error; values that only move are moved
// out whole.
TEST(Result, ValuesOfAnyTypeGoInAndOut) {
    const core::Result<QString> text = QStringLiteral("a value");
    ASSERT_TRUE(text.ok());
    EXPECT_EQ(text->size(), 7);

    core::Result<std::unique_ptr<std::string>> owned = std::make_unique<std::string>("moved");
    ASSERT_TRUE(owned.ok());
    const std::unique_ptr<std::string> out = std::move(owned).value();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(*out, "moved");
}
