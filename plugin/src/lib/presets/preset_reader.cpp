// The preset file reader. A small reader of its own rather than a general JSON document: the
// record's keys must not repeat (a document type would silently keep one of them), every value
// is checked against the field's type as it is read, and nesting is bounded so that no input
// can exhaust the stack.
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "kesmor/presets/unicode_text.hpp"
#include "preset_json.hpp"

namespace kesmor::plugin {
namespace {

// Depth 0 is the skipped value itself, so 128 nested lists pass when the innermost is empty, and a
// 129th level fails. The known fields need no such limit, since their readers nest a fixed number
// of levels.
constexpr int kMaxDepth = 128;  // nesting levels of skipped values
constexpr const char* kRecordName = "struct Preset";
constexpr std::size_t kFieldCount = 7;

// The order is part of the input format: read_record_array uses an element's position as the
// enumerator value, and read_record_object casts an index into kFieldKeys to this type. A new
// field needs the same position in both lists, a raised kFieldCount and a case in read_field.
enum class Field { Format, FormatVersion, Plugin, Name, Category, Note, Params };

constexpr std::string_view kFieldKeys[kFieldCount] = {"format",   "format_version", "plugin", "name",
                                                      "category", "note",           "params"};

// One number token as written: sign, digits, fraction and exponent kept as text.
struct NumberToken {
    std::string_view text;
    bool integral = true;  // no fraction and no exponent
};

class Reader {
public:
    // Keeps only a view, so the characters must stay alive until read_document has returned.
    explicit Reader(std::string_view text) : text_(text) {}

    // Accepts the record either as an object with named members or as a list in field order,
    // decided by the first character after white space. The record is filled in a local variable,
    // so a failure at any point returns only the message and no half-read preset.
    Result<Preset> read_document() {
        Preset preset;
        skip_white_space();
        if (at_end()) return error("EOF while parsing a value");
        bool ok = false;
        if (peek() == '{') {
            ok = read_record_object(preset);
        } else if (peek() == '[') {
            ok = read_record_array(preset);
        } else {
            ok = invalid_type(std::string("expected ") + kRecordName);
        }
        if (!ok) return fail(message_);
        skip_white_space();
        // A complete record is not enough: `{...} x` fails here, because only white space may
        // follow the closing bracket.
        if (!at_end()) return error("trailing characters");
        return preset;
    }

private:
    // -- the record --

    // One object member's key and its colon, with the white space around them; the reader
    // stands at the key (white space already skipped) and ends at the member's value.
    bool read_member_key(std::string& key) {
        if (at_end()) return set_error("EOF while parsing an object");
        if (peek() != '"') return set_error("key must be a string");
        if (!read_string(key)) return false;
        skip_white_space();
        if (at_end()) return set_error("EOF while parsing an object");
        if (peek() != ':') return set_error("expected `:`");
        ++pos_;
        skip_white_space();
        return true;
    }

    // After an object member or a list element: a comma means another one follows (`more`),
    // the closing bracket ends the object or list.
    bool read_separator(char close, bool& more) {
        // The closing bracket doubles as the container kind and selects the wording of the errors.
        // The position ends directly after the comma or bracket, so a caller that continues has to
        // skip white space itself.
        const bool object = close == '}';
        skip_white_space();
        if (at_end()) return set_error(object ? "EOF while parsing an object" : "EOF while parsing a list");
        if (peek() == ',') {
            ++pos_;
            more = true;
            return true;
        }
        if (peek() == close) {
            ++pos_;
            more = false;
            return true;
        }
        return set_error(object ? "expected `,` or `}`" : "expected `,` or `]`");
    }

    // Members may come in any order. Unknown keys are skipped after a syntax check, which lets a
    // record with additional members load, while a known key may appear once only.
    bool read_record_object(Preset& preset) {
        ++pos_;  // '{'
        bool seen[kFieldCount] = {};
        skip_white_space();
        // An empty object has to be caught before the loop, which insists on a key. It then falls
        // through to the check for missing fields and fails on `format`.
        if (!at_end() && peek() == '}') {
            ++pos_;
        } else {
            while (true) {
                skip_white_space();
                std::string key;
                // A comma before the closing brace also ends here: after `"note": "",` the next
                // character is `}`, which gives "key must be a string".
                if (!read_member_key(key)) return false;
                int field = -1;
                for (std::size_t i = 0; i < kFieldCount; ++i) {
                    if (key == kFieldKeys[i]) field = static_cast<int>(i);
                }
                if (field < 0) {
                    // Unknown keys are not entered in `seen`, so repeating one of them is
                    // accepted.
                    if (!skip_value(0)) return false;
                } else {
                    // Checked before the value is read, so a second value never overwrites the
                    // first.
                    if (seen[field]) return set_error("duplicate field `" + key + "`");
                    seen[field] = true;
                    if (!read_field(static_cast<Field>(field), preset)) return false;
                }
                bool more = false;
                if (!read_separator('}', more)) return false;
                if (!more) break;
            }
        }
        // Category and note may be absent and then keep the value a new Preset starts with. The
        // other five are required, and the first one missing in field order is the one reported.
        for (std::size_t i = 0; i < kFieldCount; ++i) {
            const auto field = static_cast<Field>(i);
            if (!seen[i] && field != Field::Category && field != Field::Note) {
                return set_error("missing field `" + std::string(kFieldKeys[i]) + "`");
            }
        }
        return true;
    }

    // In the list form position alone identifies a field, so nothing can be left out: category and
    // note are required here, unlike in the object form.
    bool read_record_array(Preset& preset) {
        ++pos_;  // '['
        std::size_t count = 0;
        skip_white_space();
        if (!at_end() && peek() == ']') {
            ++pos_;
            return length_error(0);
        }
        while (true) {
            skip_white_space();
            // Elements beyond the seventh are still parsed and counted, so that the message can
            // give the real length: a list of nine well-formed elements reports "invalid length
            // 9".
            if (count < kFieldCount) {
                if (!read_field(static_cast<Field>(count), preset)) return false;
            } else if (!skip_value(0)) {
                return false;
            }
            ++count;
            bool more = false;
            if (!read_separator(']', more)) return false;
            if (!more) break;
        }
        if (count != kFieldCount) return length_error(count);
        return true;
    }

    bool length_error(std::size_t count) {
        return set_error("invalid length " + std::to_string(count) + ", expected " + kRecordName + " with " +
                         std::to_string(kFieldCount) + " elements");
    }

    // Shared by both record forms. The caller has skipped the white space before the value, and
    // each reader called here checks for the end of the text itself.
    bool read_field(Field field, Preset& preset) {
        switch (field) {
            case Field::Format: return read_text(preset.format);
            case Field::FormatVersion: return read_u32(preset.format_version);
            case Field::Plugin: return read_text(preset.plugin);
            case Field::Name: return read_text(preset.name);
            case Field::Category: return read_text(preset.category);
            case Field::Note: return read_text(preset.note);
            case Field::Params: return read_params(preset.params);
        }
        // Every enumerator returns above, so this is reached only by a Field value outside the
        // enumeration.
        return set_error("unknown field");
    }

    bool read_text(std::string& out) {
        if (at_end()) return set_error("EOF while parsing a value");
        if (peek() != '"') return invalid_type("expected a string");
        return read_string(out);
    }

    bool read_u32(std::uint32_t& out) {
        if (at_end()) return set_error("EOF while parsing a value");
        if (!starts_number()) return invalid_type("expected u32");
        const std::size_t start = pos_;
        NumberToken number;
        if (!read_number(number)) return false;
        if (!number.integral)
            return set_error_at(start, "invalid type: floating point `" + std::string(number.text) + "`, expected u32");
        std::uint64_t value = 0;
        const auto [end, ec] = std::from_chars(number.text.data(), number.text.data() + number.text.size(), value);
        if (ec != std::errc() || end != number.text.data() + number.text.size() ||
            value > std::numeric_limits<std::uint32_t>::max()) {
            return set_error_at(start, "invalid value: integer `" + std::string(number.text) + "`, expected u32");
        }
        out = static_cast<std::uint32_t>(value);
        return true;
    }

    // Unlike the record's own keys, parameter ids are free text, so no id is unknown here. Any
    // failing entry fails the whole preset.
    bool read_params(std::map<std::string, StoredParamValue>& out) {
        if (at_end()) return set_error("EOF while parsing a value");
        if (peek() != '{') return invalid_type("expected a map");
        ++pos_;
        skip_white_space();
        if (!at_end() && peek() == '}') {
            ++pos_;
            return true;
        }
        while (true) {
            skip_white_space();
            std::string id;
            if (!read_member_key(id)) return false;
            StoredParamValue value;
            if (!read_stored_value(value)) return false;
            out.insert_or_assign(std::move(id), std::move(value));  // a repeated id: the later value wins
            bool more = false;
            if (!read_separator('}', more)) return false;
            if (!more) return true;
        }
    }

    // {"f32": number} | {"i32": integer} | {"bool": true/false} | {"string": text}
    bool read_stored_value(StoredParamValue& out) {
        if (at_end()) return set_error("EOF while parsing a value");
        if (peek() != '{') return invalid_type("expected a parameter value");
        ++pos_;
        skip_white_space();
        if (at_end()) return set_error("EOF while parsing an object");
        if (peek() != '"') return set_error("expected a parameter value kind");
        const std::size_t key_pos = pos_;
        std::string kind;
        if (!read_string(kind)) return false;
        skip_white_space();
        if (at_end()) return set_error("EOF while parsing an object");
        if (peek() != ':') return set_error("expected `:`");
        ++pos_;
        skip_white_space();
        if (at_end()) return set_error("EOF while parsing a value");
        if (kind == "f32") {
            if (!starts_number()) return invalid_type("expected f32");
            const std::size_t start = pos_;
            NumberToken number;
            if (!read_number(number)) return false;
            double value = 0.0;
            if (!number_to_double(number.text, value)) return set_error_at(start, "number out of range");
            const float narrowed = static_cast<float>(value);
            if (!std::isfinite(narrowed)) return set_error_at(start, "number out of range");
            out = StoredParamValue::f32(narrowed);
        } else if (kind == "i32") {
            if (!starts_number()) return invalid_type("expected i32");
            const std::size_t start = pos_;
            NumberToken number;
            if (!read_number(number)) return false;
            if (!number.integral)
                return set_error_at(start,
                                    "invalid type: floating point `" + std::string(number.text) + "`, expected i32");
            std::int32_t value = 0;
            const auto [end, ec] = std::from_chars(number.text.data(), number.text.data() + number.text.size(), value);
            if (ec != std::errc() || end != number.text.data() + number.text.size()) {
                return set_error_at(start, "invalid value: integer `" + std::string(number.text) + "`, expected i32");
            }
            out = StoredParamValue::i32(value);
        } else if (kind == "bool") {
            if (consume_literal("true")) {
                out = StoredParamValue::boolean(true);
            } else if (consume_literal("false")) {
                out = StoredParamValue::boolean(false);
            } else {
                return invalid_type("expected a boolean");
            }
        } else if (kind == "string") {
            std::string text;
            if (!read_text(text)) return false;
            out = StoredParamValue::text(std::move(text));
        } else {
            return set_error_at(key_pos,
                                "unknown variant `" + kind + "`, expected one of `f32`, `i32`, `bool`, `string`");
        }
        skip_white_space();
        if (at_end()) return set_error("EOF while parsing an object");
        if (peek() != '}') return set_error("expected `}` after the one parameter value");
        ++pos_;
        return true;
    }

    // -- general JSON --

    // Reads and drops any value, checking its syntax.
    bool skip_value(int depth) {
        // Tested before anything is read, so each recursive call is bounded whatever the input
        // holds. Both callers for unknown parts of the record start at 0.
        if (depth >= kMaxDepth) return set_error("recursion limit exceeded");
        if (at_end()) return set_error("EOF while parsing a value");
        const char c = peek();
        if (c == '{' || c == '[') {
            const char close = c == '{' ? '}' : ']';
            ++pos_;
            skip_white_space();
            // Empty containers return early because the loop below demands an element. After a
            // comma the loop has no such exit, so `[1,]` fails with "expected value".
            if (!at_end() && peek() == close) {
                ++pos_;
                return true;
            }
            while (true) {
                skip_white_space();
                if (c == '{') {
                    std::string key;
                    // Keys inside skipped objects are checked as strings but not compared, so
                    // repeats are allowed there.
                    if (!read_member_key(key)) return false;
                }
                if (!skip_value(depth + 1)) return false;
                bool more = false;
                if (!read_separator(close, more)) return false;
                if (!more) return true;
            }
        }
        if (c == '"') {
            // The text is decoded and thrown away, so a bad escape or malformed UTF-8 is an error
            // even in a value nobody uses.
            std::string ignored;
            return read_string(ignored);
        }
        if (starts_number()) {
            NumberToken ignored;
            return read_number(ignored);
        }
        if (consume_literal("true") || consume_literal("false") || consume_literal("null")) return true;
        return set_error("expected value");
    }

    // A string at pos_ ('"'); escapes decoded, raw bytes checked as UTF-8.
    bool read_string(std::string& out) {
        // Callers have already seen the opening quote. On failure `out` may hold the part decoded
        // so far, so it must not be used after a false.
        ++pos_;  // '"'
        out.clear();
        while (true) {
            if (at_end()) return set_error("EOF while parsing a string");
            // The cast matters where char is signed: a byte such as 0xC3 would otherwise be
            // negative and be taken for a control character by the comparison with 0x20.
            const auto c = static_cast<unsigned char>(text_[pos_]);
            if (c == '"') {
                ++pos_;
                return true;
            }
            if (c < 0x20) return set_error("control character (\\u0000-\\u001F) found while parsing a string");
            if (c == '\\') {
                ++pos_;
                if (at_end()) return set_error("EOF while parsing a string");
                const char e = text_[pos_++];
                switch (e) {
                    case '"': out.push_back('"'); break;
                    case '\\': out.push_back('\\'); break;
                    case '/': out.push_back('/'); break;
                    case 'b': out.push_back('\b'); break;
                    case 'f': out.push_back('\f'); break;
                    case 'n': out.push_back('\n'); break;
                    case 'r': out.push_back('\r'); break;
                    case 't': out.push_back('\t'); break;
                    case 'u': {
                        char32_t code = 0;
                        if (!read_hex4(code)) return false;
                        // A low surrogate is valid only as the second half of a pair, which is
                        // consumed below, so one met here has no partner.
                        if (code >= 0xDC00 && code <= 0xDFFF) return set_error("lone trailing surrogate in hex escape");
                        if (code >= 0xD800 && code <= 0xDBFF) {
                            // The bounds test comes first so that neither character is read past
                            // the end of the text.
                            if (pos_ + 1 >= text_.size() || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
                                return set_error("lone leading surrogate in hex escape");
                            }
                            pos_ += 2;
                            char32_t low = 0;
                            if (!read_hex4(low)) return false;
                            if (low < 0xDC00 || low > 0xDFFF) return set_error("lone leading surrogate in hex escape");
                            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                        }
                        out += encode_utf8(std::u32string_view(&code, 1));
                        break;
                    }
                    default: return set_error("invalid escape");
                }
                continue;
            }
            if (c < 0x80) {
                out.push_back(static_cast<char>(c));
                ++pos_;
                continue;
            }
            // Unescaped non-ASCII text is copied a whole sequence at a time, so `out` never
            // receives a sequence that failed the check.
            const std::size_t length = utf8_sequence_length(pos_);
            if (length == 0) return set_error("invalid unicode code point");
            out.append(text_.substr(pos_, length));
            pos_ += length;
        }
    }

    // Reads exactly four hex digits, in either case, starting just after the `u`. With fewer than
    // four characters left, the position moves to the end so that the error is reported there.
    bool read_hex4(char32_t& code) {
        if (pos_ + 4 > text_.size()) {
            pos_ = text_.size();
            return set_error("EOF while parsing a string");
        }
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = text_[pos_];
            int digit = 0;
            if (h >= '0' && h <= '9') {
                digit = h - '0';
            } else if (h >= 'a' && h <= 'f') {
                digit = h - 'a' + 10;
            } else if (h >= 'A' && h <= 'F') {
                digit = h - 'A' + 10;
            } else {
                return set_error("invalid escape");
            }
            code = code * 16 + static_cast<char32_t>(digit);
            ++pos_;
        }
        return true;
    }

    // Length of the well-formed UTF-8 sequence at `at`, or 0.
    std::size_t utf8_sequence_length(std::size_t at) const {
        // Trying the shortest length first is what makes the answer a single character: two bytes
        // of "é" match at once, before a longer piece could also take in the character after it.
        for (std::size_t length = 2; length <= 4; ++length) {
            if (at + length <= text_.size()) {
                const auto piece = text_.substr(at, length);
                if (is_valid_utf8(piece)) return length;
            }
        }
        return 0;
    }

    // Says only that a number may begin here. A lone `-` passes and is refused by read_number,
    // which relies on this test having been made because it peeks without checking for the end.
    bool starts_number() const { return !at_end() && (peek() == '-' || (peek() >= '0' && peek() <= '9')); }

    // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
    bool read_number(NumberToken& number) {
        const std::size_t start = pos_;
        // Includes the bounds test, so the digit loops stop at the end of the text without a check
        // of their own.
        const auto is_digit = [&](std::size_t at) { return at < text_.size() && text_[at] >= '0' && text_[at] <= '9'; };
        if (peek() == '-') ++pos_;
        if (!is_digit(pos_)) return set_error("invalid number");
        if (text_[pos_] == '0') {
            ++pos_;
            // A leading zero must stand alone: `0` and `0.5` pass, `01` fails.
            if (is_digit(pos_)) return set_error("invalid number");
        } else {
            while (is_digit(pos_)) ++pos_;
        }
        number.integral = true;
        if (pos_ < text_.size() && text_[pos_] == '.') {
            ++pos_;
            if (!is_digit(pos_)) return set_error("invalid number");
            while (is_digit(pos_)) ++pos_;
            number.integral = false;
        }
        if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
            ++pos_;
            if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
            if (!is_digit(pos_)) return set_error("invalid number");
            while (is_digit(pos_)) ++pos_;
            number.integral = false;
        }
        // The view points into text_, so the number is not copied. Because the token follows the
        // grammar above, spellings from_chars would also take, such as `inf` or `nan`, never reach
        // it.
        number.text = text_.substr(start, pos_ - start);
        return true;
    }

    // A JSON number token as a double. A value too small for a double becomes zero; one too
    // large fails.
    static bool number_to_double(std::string_view token, double& value) {
        const auto [end, ec] = std::from_chars(token.data(), token.data() + token.size(), value);
        if (ec == std::errc() && end == token.data() + token.size()) return true;
        // from_chars gives this same code for too large and too small and leaves the value
        // untouched, so the token's own digits have to tell which it was. 1e-400 has order -400
        // and becomes zero, while 1e400 has order 400 and fails.
        if (ec != std::errc::result_out_of_range) return false;
        if (decimal_order(token) < 0) {
            // Keeps the sign, so `-1e-400` becomes negative zero.
            value = token.front() == '-' ? -0.0 : 0.0;
            return true;
        }
        return false;
    }

    // Decimal position of the first significant digit (0 for 1.x, -1 for 0.1, ...), saturated;
    // only used to tell an underflow from an overflow.
    static long long decimal_order(std::string_view token) {
        std::size_t i = token.front() == '-' ? 1 : 0;
        long long integer_digits = 0;
        long long leading_fraction_zeros = 0;
        bool significant = false;
        for (; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
            if (token[i] != '0') significant = true;
            // Leading zeros do not count, so only digits from the first non-zero one onward raise
            // the order.
            if (significant) ++integer_digits;
        }
        if (i < token.size() && token[i] == '.') {
            for (++i; i < token.size() && token[i] >= '0' && token[i] <= '9'; ++i) {
                if (!significant && token[i] == '0') ++leading_fraction_zeros;
                if (token[i] != '0') significant = true;
            }
        }
        long long exponent = 0;
        if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
            ++i;
            const bool negative = i < token.size() && token[i] == '-';
            if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
            for (; i < token.size(); ++i) {
                // The cap keeps a very long exponent from overflowing: the largest intermediate
                // result is ten billion and nine, which fits a long long.
                exponent = std::min<long long>(exponent * 10 + (token[i] - '0'), 1'000'000'000LL);
            }
            if (negative) exponent = -exponent;
        }
        // For 250e-1 there are three integer digits, giving 2 - 1 = 1, the order of 25. For
        // 0.00123e2 there are two zeros after the point, giving -3 + 2 = -1, the order of 0.123.
        const long long mantissa_order = integer_digits > 0 ? integer_digits - 1 : -(leading_fraction_zeros + 1);
        return mantissa_order + exponent;
    }

    // Moves on only after a full match, so a failed attempt leaves the position unchanged and
    // callers can try one word after another. A text that ends too early compares as different.
    bool consume_literal(std::string_view literal) {
        if (text_.substr(pos_, literal.size()) != literal) return false;
        pos_ += literal.size();
        return true;
    }

    void skip_white_space() {
        while (pos_ < text_.size()) {
            const char c = text_[pos_];
            if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return;
            ++pos_;
        }
    }

    bool at_end() const { return pos_ >= text_.size(); }
    // Has no bounds check: callers must have ruled out at_end() first.
    char peek() const { return text_[pos_]; }

    // "invalid type: <what is there>, <what was expected>"
    bool invalid_type(const std::string& expected) {
        const char c = peek();
        std::string found = "a value";
        if (c == '{') {
            found = "map";
        } else if (c == '[') {
            found = "sequence";
        } else if (c == '"') {
            found = "string";
        } else if (c == 't' || c == 'f') {
            found = "boolean";
        } else if (c == 'n') {
            found = "null";
        } else if (starts_number()) {
            found = "number";
        } else {
            return set_error("expected value");
        }
        return set_error("invalid type: " + found + ", " + expected);
    }

    bool set_error(const std::string& what) { return set_error_at(pos_, what); }

    bool set_error_at(std::size_t at, const std::string& what) {
        std::size_t line = 1, column = 1;
        for (std::size_t i = 0; i < at && i < text_.size(); ++i) {
            if (text_[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        message_ = what + " at line " + std::to_string(line) + " column " + std::to_string(column);
        return false;
    }

    Failure error(const std::string& what) {
        set_error(what);
        return fail(message_);
    }

    std::string_view text_;
    // Byte offset of the next unread character. It never exceeds text_.size(), which
    // consume_literal needs because substr throws for a start beyond the end.
    std::size_t pos_ = 0;
    std::string message_;
};

}  // namespace

Result<Preset> read_preset_json(std::string_view text) { return Reader(text).read_document(); }

}  // namespace kesmor::plugin
