#pragma once
// A small JSON document for the parameter model's readers. Unlike a map-based document it keeps
// object members in their order, duplicates included, so each reader decides whether a
// repeated key is an error or the later one wins; numbers keep whether they were integers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kesmor/common/result.hpp"

namespace kesmor::plugin::json {

// Arrays and objects nested deeper than this are refused (the preset reader's bound too).
constexpr std::size_t kMaxDepth = 128;

struct Value {
    enum class Type : std::uint8_t { Null, Bool, Integer, Unsigned, Float, String, Array, Object };

    Type type = Type::Null;
    bool boolean = false;
    std::int64_t integer = 0;                            // Integer (negative numbers without fraction or exponent)
    std::uint64_t unsigned_ = 0;                         // Unsigned (non-negative numbers without fraction or exponent)
    double number = 0.0;                                 // Float
    std::string text;                                    // String; for numbers, the number's own text
    std::vector<Value> items;                            // Array
    std::vector<std::pair<std::string, Value>> members;  // Object, in document order

    // Defined out of line: a member list of the still incomplete type must not be
    // instantiated inside the struct (some compilers refuse it).
    Value();
    ~Value();  // frees nested values one container at a time, not by recursion
    Value(const Value&);
    Value(Value&&) noexcept;
    Value& operator=(const Value&);
    Value& operator=(Value&&) noexcept;

    bool is_number() const noexcept { return type == Type::Integer || type == Type::Unsigned || type == Type::Float; }
    // Number of members with this key.
    std::size_t count(std::string_view key) const noexcept;
};

// Parses one JSON value; only white space may follow it. A document nested deeper than
// kMaxDepth is an error.
Result<Value> parse(std::string_view text);

}  // namespace kesmor::plugin::json
