// The parameter model's JSON tree: nesting is bounded when reading, and a tree of any depth
// is freed without running out of stack.
#include <gtest/gtest.h>

#include <string>

#include "json_tree.hpp"

namespace kesmor::plugin::json {
namespace {

TEST(JsonTree, NestingBeyondTheBoundIsAnError) {
    for (const std::size_t levels : {std::size_t{1}, kMaxDepth}) {
        const auto read = parse(std::string(levels, '[') + std::string(levels, ']'));
        ASSERT_TRUE(read.ok()) << levels << ": " << read.error();
    }
    std::string objects;
    for (int i = 0; i < 300000; ++i) objects += "{\"a\":";
    for (const std::string& text :
         {std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']'), std::string(300000, '['), objects,
          "{\"a\":" + std::string(300000, '[') + std::string(300000, ']') + "}"}) {
        const auto read = parse(text);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error(), "nesting deeper than 128 levels");
    }
}

TEST(JsonTree, ATreeOfAnyDepthIsFreedWithoutRecursion) {
    // built by hand, since the reader refuses such depth: arrays and objects in turn, each with
    // a leaf beside the next level
    constexpr int kLevels = 300000;
    Value root;
    Value* level = &root;
    for (int i = 0; i < kLevels; ++i) {
        if (i % 2 == 0) {
            level->type = Value::Type::Array;
            level->items.emplace_back();
            level->items.emplace_back();
            level = &level->items.back();
        } else {
            level->type = Value::Type::Object;
            level->members.emplace_back("leaf", Value{});
            level->members.emplace_back("next", Value{});
            level = &level->members.back().second;
        }
    }
    level->type = Value::Type::String;
    level->text = "bottom";
    Value moved = std::move(root);
    EXPECT_EQ(moved.items.size(), 2u);
    moved = Value{};  // the old tree goes here
    EXPECT_EQ(moved.type, Value::Type::Null);
}  // and `root`, emptied by the move, here

}  // namespace
}  // namespace kesmor::plugin::json
