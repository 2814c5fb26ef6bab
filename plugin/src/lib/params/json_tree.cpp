#include "json_tree.hpp"

#include <exception>
#include <nlohmann/json.hpp>

namespace kesmor::plugin::json {

Value::Value() = default;

Value::~Value() {
    if (items.empty() && members.empty()) return;
    // The children of each container still being emptied, innermost last: the loop takes the
    // last child of the innermost one, drops it when it holds nothing, and otherwise moves its
    // own children onto the stack first. Every value it destroys is a leaf by then, so the
    // work stays in this frame however deep the tree is.
    struct Children {
        std::vector<Value> items;
        std::vector<std::pair<std::string, Value>> members;
    };
    std::vector<Children> open;
    open.push_back({std::move(items), std::move(members)});
    while (!open.empty()) {
        Children& innermost = open.back();
        Value* child = nullptr;
        if (!innermost.items.empty())
            child = &innermost.items.back();
        else if (!innermost.members.empty())
            child = &innermost.members.back().second;
        if (child == nullptr) {
            open.pop_back();
        } else if (child->items.empty() && child->members.empty()) {
            if (!innermost.items.empty())
                innermost.items.pop_back();
            else
                innermost.members.pop_back();
        } else {
            Children grandchildren{std::move(child->items), std::move(child->members)};
            child->items.clear();  // moved from, so empty already; the loop relies on it
            child->members.clear();
            open.push_back(std::move(grandchildren));
        }
    }
}

Value::Value(const Value&) = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(const Value&) = default;
Value& Value::operator=(Value&&) noexcept = default;

std::size_t Value::count(std::string_view key) const noexcept {
    std::size_t n = 0;
    for (const auto& member : members) {
        if (member.first == key) ++n;
    }
    return n;
}

namespace {

// Builds a Value from the parser's events.
class TreeBuilder : public nlohmann::json_sax<nlohmann::json> {
public:
    Value root;
    std::string error;

    bool null() override { return put(Value{}); }
    bool boolean(bool v) override {
        Value value;
        value.type = Value::Type::Bool;
        value.boolean = v;
        return put(std::move(value));
    }
    bool number_integer(number_integer_t v) override {
        Value value;
        value.type = Value::Type::Integer;
        value.integer = v;
        return put(std::move(value));
    }
    bool number_unsigned(number_unsigned_t v) override {
        Value value;
        value.type = Value::Type::Unsigned;
        value.unsigned_ = v;
        return put(std::move(value));
    }
    // The number's own text is kept beside the double so that read_f32 can convert it straight to
    // float, without rounding twice. Integers too large for 64 bits also arrive here, so the
    // integer readers refuse them.
    bool number_float(number_float_t v, const string_t& s) override {
        Value value;
        value.type = Value::Type::Float;
        value.number = v;
        value.text = s;
        return put(std::move(value));
    }
    bool string(string_t& s) override {
        Value value;
        value.type = Value::Type::String;
        value.text = std::move(s);
        return put(std::move(value));
    }
    // The interface demands this handler; JSON text has no binary values.
    bool binary(binary_t&) override {
        error = "binary values are not JSON";
        return false;
    }
    bool start_object(std::size_t) override {
        Value value;
        value.type = Value::Type::Object;
        return open(std::move(value));
    }
    bool key(string_t& k) override {
        // The key gets a null placeholder, which slot() hands out when the value's own event
        // follows.
        stack_.back()->members.emplace_back(std::move(k), Value{});
        return true;
    }
    bool end_object() override {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        Value value;
        value.type = Value::Type::Array;
        return open(std::move(value));
    }
    bool end_array() override {
        stack_.pop_back();
        return true;
    }
    // Returning false stops the parser; parse() then picks up the saved message.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        error = ex.what();
        return false;
    }

private:
    // Where the next value goes: the root, the last key's slot of an object, or an array's end.
    Value* slot() {
        if (stack_.empty()) return &root;
        Value* parent = stack_.back();
        if (parent->type == Value::Type::Object) return &parent->members.back().second;
        parent->items.emplace_back();
        return &parent->items.back();
    }
    bool put(Value value) {
        *slot() = std::move(value);
        return true;
    }
    bool open(Value value) {
        if (stack_.size() >= kMaxDepth) {
            error = "nesting deeper than " + std::to_string(kMaxDepth) + " levels";
            return false;
        }
        Value* target = slot();
        *target = std::move(value);
        stack_.push_back(target);
        return true;
    }

    // Open containers; each pointer stays valid because only the innermost container grows.
    std::vector<Value*> stack_;
};

}  // namespace

Result<Value> parse(std::string_view text) {
    TreeBuilder builder;
    bool ok = false;
    try {
        // By default sax_parse demands the end of the input after the value, so trailing text is
        // an error.
        ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
    } catch (const std::exception& ex) {
        return fail(ex.what());
    }
    if (!ok) return fail(builder.error.empty() ? std::string("invalid JSON") : builder.error);
    return std::move(builder.root);
}

}  // namespace kesmor::plugin::json
