// kesmor-compressor-plans: writes the planned solves of the compressor circuits' nonlinear
// blocks (schur_plans_generated.cpp).
//
// It compiles both circuits through OptoCompressor, runs them on a varied signal (several
// sample rates, thresholds, cells, quiet to loud tones and a kick) and watches every stamped
// block: the circuit's block pattern gives the entries that may be nonzero, and partial
// pivoting on each block gives its pivot rows. Per circuit it plans the most used pivot
// sequences until they cover 99.9 % of the blocks (at most six), and writes one solve per
// circuit in straight-line code that branches where the sequences part: the row swaps are
// renamings, the structural zeros are left out, and every operation is the general solve's own,
// in its order. Beside them it writes each circuit's stamping and the back substitution of its
// linear variables in straight-line code, from the layouts the compiled circuits report.
//
//   kesmor-compressor-plans FILE      writes FILE
//   kesmor-compressor-plans --check   fails when the plans built into the engine solve less
//                                     than 98.9 % of the stimulus's blocks, when one of
//                                     their solutions differs in a bit from the dense solve,
//                                     or when a circuit's layouts have no straight-line code

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "compressor_test_support.hpp"  // the panel's settings at a threshold and cell, as the tests use them
#include "kesmor/compressor/opto_compressor.hpp"

namespace {

using kesmor::compressor::CompiledCircuit;
using kesmor::compressor::CompressorSettings;
using kesmor::compressor::OptoCompressor;
using kesmor::compressor::SchurPlan;
using kesmor::compressor::test::settings_for;

constexpr std::size_t kStride = SchurPlan::kStride;
constexpr double kMinPivot = 1e-300;  // the general solve's smallest pivot
constexpr double kCoverage = 0.999;
constexpr std::size_t kMaxPlansPerCircuit = 6;

using Sequence = std::string;  // the pivot row of each column, one char each

struct CircuitRecord {
    const CompiledCircuit* circuit = nullptr;
    std::size_t variables = 0;
    CompiledCircuit::BlockPattern pattern{};
    std::map<Sequence, std::uint64_t> sequences;
    std::uint64_t blocks = 0;
    std::uint64_t planned = 0;          // blocks that a plan in use solves
    std::uint64_t differing = 0;        // of those, blocks whose solution is not the dense solve's
    double sequence_share = 0.0;        // blocks whose pivot sequence the new plan takes
    std::vector<std::uint32_t> layout;  // of the devices' stamps (CompiledCircuit::stamp_layout())
    // of the back substitution under a transient factoring (CompiledCircuit::back_substitution_layout())
    std::vector<std::uint32_t> back_layout;
};

// The block solved densely by partial pivoting as the engine's general solve does: each pivot
// row and its right-hand side scaled by the pivot's reciprocal once the row is final, the rows
// below updated by the scaled row, and the substitution from the last column down on the
// scaled rows. It gives the pivot rows it picks, or an empty sequence when the block is
// singular, and the solution.
Sequence dense_solve(const double* block, const double* rhs, std::size_t n, double* solution) {
    std::vector<double> a(n * n);
    std::vector<double> b(rhs, rhs + n);
    std::vector<double> scaled(n);
    for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t c = 0; c < n; ++c) a[r * n + c] = block[r * kStride + c];
    }
    Sequence seq;
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t pivot_row = k;
        double largest = std::fabs(a[k * n + k]);
        for (std::size_t i = k + 1; i < n; ++i) {
            const double v = std::fabs(a[i * n + k]);
            if (v > largest) {
                largest = v;
                pivot_row = i;
            }
        }
        if (!(largest >= kMinPivot) || !std::isfinite(largest)) return {};
        for (std::size_t j = 0; j < n; ++j) std::swap(a[k * n + j], a[pivot_row * n + j]);
        std::swap(b[k], b[pivot_row]);
        seq.push_back(static_cast<char>(pivot_row));
        const double inverse = 1.0 / a[k * n + k];
        for (std::size_t j = k + 1; j < n; ++j) scaled[j] = a[k * n + j] * inverse;
        // + 0.0: a scaled zero is +0 whatever the pivot's sign, as the substitution needs
        const double rhs_k = k + 1 < n ? b[k] * inverse + 0.0 : b[k] * inverse;
        for (std::size_t i = k + 1; i < n; ++i) {
            const double l = a[i * n + k];
            for (std::size_t j = k + 1; j < n; ++j) a[i * n + j] = a[i * n + j] - l * scaled[j];
            b[i] = b[i] - l * rhs_k;
        }
        for (std::size_t j = k + 1; j < n; ++j) a[k * n + j] = scaled[j];
        b[k] = rhs_k;
    }
    for (std::size_t k = n; k-- > 0;) {
        double s = b[k];
        for (std::size_t j = n; j-- > k + 1;) s = s - a[k * n + j] * solution[j];
        solution[k] = s;
    }
    return seq;
}

void observe(void* context, const double* block, const double* rhs, std::size_t n) noexcept {
    auto* record = static_cast<CircuitRecord*>(context);
    record->variables = n;
    const CompiledCircuit::BlockPattern& p = record->circuit->block_pattern();
    for (std::size_t r = 0; r < p.size(); ++r) {
        record->pattern[r] = static_cast<std::uint16_t>(record->pattern[r] | p[r]);
    }
    double reference[SchurPlan::kMaxVariables];
    Sequence seq = dense_solve(block, rhs, n, reference);
    if (seq.empty()) return;  // singular: for the general solve to report
    ++record->blocks;
    ++record->sequences[seq];
    for (const SchurPlan& plan : kesmor::compressor::schur_plans()) {
        bool holds = plan.variables == n;
        for (std::size_t r = 0; r < p.size(); ++r) holds &= (p[r] & ~plan.pattern[r]) == 0;
        if (!holds) continue;
        double solution[SchurPlan::kMaxVariables];
        if (plan.solve(block, rhs, solution)) {
            ++record->planned;
            // a plan gives the general solve's result bit for bit
            if (std::memcmp(solution, reference, n * sizeof(double)) != 0) ++record->differing;
            break;
        }
    }
}

void run_stimulus(CircuitRecord& audio, CircuitRecord& sidechain) {
    const double scale = std::pow(10.0, 16.0 / 20.0) * 0.7746 * 1.4142135623730951;
    const double rates[] = {44100.0, 96000.0};
    const double thresholds[] = {0.0, 5.0, 10.0};
    const double levels_db[] = {-40.0, -20.0, -6.0, 0.0, 6.0, -30.0};
    for (double fs : rates) {
        for (double thr : thresholds) {
            for (std::uint8_t opto = 0; opto < 2; ++opto) {
                OptoCompressor c(settings_for(thr, opto, opto == 0), fs);
                c.set_feedback(true);
                audio.circuit = &c.audio();
                sidechain.circuit = &c.sidechain();
                audio.layout = c.audio().stamp_layout();
                sidechain.layout = c.sidechain().stamp_layout();
                c.audio().observe_blocks(observe, &audio);
                c.sidechain().observe_blocks(observe, &sidechain);
                std::size_t n = 0;
                for (double db : levels_db) {
                    const double amp = std::pow(10.0, db / 20.0) * scale;
                    const double freq = 110.0 * (1.0 + static_cast<double>(n % 7));
                    const std::size_t samples = static_cast<std::size_t>(fs / 32.0);
                    for (std::size_t i = 0; i < samples; ++i, ++n) {
                        const double t = static_cast<double>(i) / fs;
                        c.process_sample(amp * std::sin(2.0 * std::numbers::pi * freq * t));
                    }
                }
                // a kick: a large decaying low tone
                for (std::size_t i = 0; i < static_cast<std::size_t>(fs / 20.0); ++i) {
                    const double t = static_cast<double>(i) / fs;
                    c.process_sample(4.0 * scale * std::exp(-t * 30.0) * std::sin(2.0 * std::numbers::pi * 55.0 * t));
                }
                c.audio().observe_blocks(nullptr, nullptr);
                c.sidechain().observe_blocks(nullptr, nullptr);
                audio.back_layout = c.audio().back_substitution_layout();
                sidechain.back_layout = c.sidechain().back_substitution_layout();
            }
        }
    }
}

// a name of the generated code: prefix and numbers joined by '_'
std::string named(const char* prefix, std::size_t a) {
    std::ostringstream o;
    o << prefix << a;
    return o.str();
}
std::string named(const char* prefix, std::size_t a, std::size_t b) {
    std::ostringstream o;
    o << prefix << a << '_' << b;
    return o.str();
}

bool has(const CompiledCircuit::BlockPattern& p, std::size_t r, std::size_t c) { return ((p[r] >> c) & 1u) != 0; }

// The pivot sequences to plan, as a tree: the children of a node are the pivot rows of the
// next column that some planned sequence takes after the rows on the way to it.
struct PivotTree {
    std::map<std::uint8_t, PivotTree> next;
};

struct Emitter {
    std::ostringstream o;
    std::size_t n = 0;
    std::size_t temp = 0;
    // the block's and the right-hand side's entries, each read where the path through the
    // plan first uses it (a read at the top would hold every entry from the start, and the
    // entries of the later rows would wait on the stack)
    std::map<std::string, std::string> reads;  // name: its load
    std::set<std::string> declared;            // names read on the present path

    std::string fresh() { return named("t", temp++); }

    // the name, after its read when this is its first use on the path
    const std::string& use(const std::string& name, const std::string& indent) {
        const auto read = reads.find(name);
        if (read != reads.end() && declared.insert(name).second) {
            o << indent << "const double " << name << " = " << read->second << ";\n";
        }
        return name;
    }

    // columns k.. of the elimination with the entries' names e (empty: a structural zero) and
    // the right-hand side's names rhs, then the back substitution
    void column(std::size_t k, std::vector<std::vector<std::string>> e, std::vector<std::string> rhs,
                const PivotTree& tree, const std::string& indent) {
        if (k == n) {
            substitute(e, rhs, indent);
            return;
        }
        const std::string m = named("m", k, temp++);
        if (tree.next.size() == 1) {
            // one planned row: it holds the first largest magnitude of the column, so the other
            // rows with a structural entry there are smaller (above it) or not larger (below it)
            const std::size_t p = tree.next.begin()->first;
            o << indent << "// column " << k << ": pivot row " << p << "\n";
            const std::string& pivot = use(e[p][k], indent);
            o << indent << "const double " << m << " = std::fabs(" << pivot << ");\n";
            o << indent << "ok &= " << m << " >= kMinPivot;\n";
            o << indent << "ok &= " << m << " <= kLargest;\n";
            for (std::size_t r = k; r < n; ++r) {
                if (r == p || e[r][k].empty()) continue;
                const std::string& entry = use(e[r][k], indent);
                o << indent << "ok &= std::fabs(" << entry << (r < p ? ") < " : ") <= ") << m << ";\n";
            }
            eliminate(k, p, e, rhs, tree.next.begin()->second, indent);
            return;
        }
        // several planned rows: the pivot search of the general solve over the rows with a
        // structural entry in the column, then the branch of the row it finds
        const std::string row = named("row", k, temp++);
        o << indent << "// column " << k << ": pivot row";
        for (const auto& [p, sub] : tree.next) o << " " << static_cast<unsigned>(p);
        o << "\n";
        const std::string first = e[k][k].empty() ? std::string("0.0") : "std::fabs(" + use(e[k][k], indent) + ")";
        o << indent << "double " << m << " = " << first << ";\n";
        o << indent << "unsigned " << row << " = " << k << ";\n";
        for (std::size_t r = k + 1; r < n; ++r) {
            if (e[r][k].empty()) continue;
            // without branches, as the general solve searches
            const std::string v = named("v", temp++);
            const std::string g = named("g", temp++);
            const std::string& entry = use(e[r][k], indent);
            o << indent << "const double " << v << " = std::fabs(" << entry << ");\n";
            o << indent << "const bool " << g << " = " << v << " > " << m << ";\n";
            o << indent << row << " = " << g << " ? " << r << "u : " << row << ";\n";
            o << indent << m << " = " << g << " ? " << v << " : " << m << ";\n";
        }
        o << indent << "ok &= " << m << " >= kMinPivot;\n";
        o << indent << "ok &= " << m << " <= kLargest;\n";
        for (const auto& [p, sub] : tree.next) {
            o << indent << "if (" << row << " == " << static_cast<unsigned>(p) << ") {\n";
            const std::set<std::string> outside = declared;
            eliminate(k, p, e, rhs, sub, indent + "    ");
            declared = outside;
            o << indent << "}\n";
        }
        o << indent << "return false;\n";
    }

    void eliminate(std::size_t k, std::size_t p, std::vector<std::vector<std::string>> e, std::vector<std::string> rhs,
                   const PivotTree& sub, const std::string& indent) {
        std::swap(e[k], e[p]);
        std::swap(rhs[k], rhs[p]);
        const std::string inv = named("inv", k);
        const std::string& pivot = use(e[k][k], indent);
        o << indent << "const double " << inv << " = 1.0 / " << pivot << ";\n";
        // the final row scaled by the reciprocal: the rows below and the substitution take it
        std::vector<std::string> scaled(n);
        for (std::size_t c = k + 1; c < n; ++c) {
            if (e[k][c].empty()) continue;
            scaled[c] = named("u", k, c);
            const std::string& entry = use(e[k][c], indent);
            o << indent << "const double " << scaled[c] << " = " << entry << " * " << inv << ";\n";
        }
        const std::string rhs_k = named("c", k);
        {
            const std::string& entry = use(rhs[k], indent);
            // + 0.0 where terms follow in the substitution: the general solve's scaled zero
            o << indent << "const double " << rhs_k << " = " << entry << " * " << inv << (k + 1 < n ? " + 0.0" : "")
              << ";\n";
        }
        for (std::size_t r = k + 1; r < n; ++r) {
            if (e[r][k].empty()) continue;
            const std::string& below = use(e[r][k], indent);
            for (std::size_t c = k + 1; c < n; ++c) {
                if (e[k][c].empty()) continue;
                const std::string t = fresh();
                const std::string left = e[r][c].empty() ? std::string("0.0") : use(e[r][c], indent);
                o << indent << "const double " << t << " = " << left << " - " << below << " * " << scaled[c] << ";\n";
                e[r][c] = t;
            }
            const std::string t = fresh();
            const std::string& left = use(rhs[r], indent);
            o << indent << "const double " << t << " = " << left << " - " << below << " * " << rhs_k << ";\n";
            rhs[r] = t;
        }
        for (std::size_t c = k + 1; c < n; ++c) e[k][c] = scaled[c];
        rhs[k] = rhs_k;
        column(k + 1, std::move(e), std::move(rhs), sub, indent);
    }

    // on the scaled rows: no multiplication after the last term
    void substitute(const std::vector<std::vector<std::string>>& e, const std::vector<std::string>& rhs,
                    const std::string& indent) {
        for (std::size_t k = n; k-- > 0;) {
            std::string s = rhs[k];
            for (std::size_t c = n; c-- > k + 1;) {
                if (e[k][c].empty()) continue;
                const std::string t = c == k + 1 ? named("x", k) : fresh();
                o << indent << "const double " << t << " = " << s << " - " << e[k][c] << " * x" << c << ";\n";
                s = t;
            }
            if (s != named("x", k)) o << indent << "const double x" << k << " = " << s << ";\n";
        }
        for (std::size_t k = 0; k < n; ++k) o << indent << "ok &= std::isfinite(x" << k << ");\n";
        o << indent << "if (!ok) return false;\n";
        for (std::size_t k = 0; k < n; ++k) {
            o << indent << "solution[" << k << "] = x" << k << ";\n";
        }
        o << indent << "return true;\n";
    }
};

// one planned solve: the straight-line code of the general solve for this pattern and these
// sequences of pivot rows
std::string emit_plan(const std::string& name, std::size_t n, const CompiledCircuit::BlockPattern& pattern,
                      const PivotTree& tree) {
    Emitter em;
    em.n = n;
    std::vector<std::vector<std::string>> e(n, std::vector<std::string>(n));
    std::vector<std::string> rhs(n);
    em.o << "bool " << name
         << "(const double* __restrict block, const double* __restrict rhs,\n"
            "        double* __restrict solution) noexcept {\n";
    for (std::size_t r = 0; r < n; ++r) {
        for (std::size_t c = 0; c < n; ++c) {
            if (!has(pattern, r, c)) continue;
            e[r][c] = named("a", r, c);
            em.reads[e[r][c]] = "block[" + std::to_string(r * kStride + c) + "]";
        }
        rhs[r] = named("b", r);
        em.reads[rhs[r]] = "rhs[" + std::to_string(r) + "]";
    }
    em.o << "    bool ok = true;\n";
    em.column(0, e, rhs, tree, "    ");
    em.o << "}\n\n";
    return em.o.str();
}

// The stamping of a circuit with this device layout in straight-line code: each device's
// stamps as the engine's general stamping makes them, in the same order and with the same
// operations, the offsets written out. Empty when a device's law is not computed in the
// lanes (more diodes of a kind than the lanes hold).
std::string emit_stamping(const std::string& name, const std::vector<std::uint32_t>& layout) {
    using Kind = kesmor::compressor::CircuitElementKind;
    constexpr std::size_t kHeader = CompiledCircuit::kLayoutHeader;
    constexpr std::size_t kFields = CompiledCircuit::kLayoutFields;
    const std::uint32_t ground = layout[0];
    const std::size_t devices = layout[1];
    const std::uint32_t vacuum_lanes = layout[2];
    const std::uint32_t exp_lanes = layout[3];
    std::ostringstream o;
    o << "void " << name << "(const StampInputs& in, double* __restrict m, double* __restrict rhs) noexcept {\n";
    std::size_t triode = 0;
    std::size_t vacuum = 0;
    std::size_t exp_diode = 0;
    for (std::size_t i = 0; i < devices; ++i) {
        const std::uint32_t* d = layout.data() + kHeader + i * kFields;
        const auto kind = static_cast<Kind>(d[0]);
        const std::uint32_t slot = d[1];
        // the fields in stamp_layout()'s order: kind, slot, three block rows, twelve entries
        // written, twelve entries read
        const std::uint32_t* index = d + 2;
        const std::uint32_t* write = index + 3;
        const std::uint32_t* read = write + 12;
        // the entry plus the value, as one operand
        const auto stamp = [&](std::size_t k, const std::string& value) {
            o << "        m[" << write[k] << "] = m[" << read[k] << "] + (" << value << ");\n";
        };
        // conductance g between the first two terminals, equivalent current ieq from the first
        // to the second; a terminal at ground leaves one entry
        const auto branch = [&](const std::string& g, const std::string& ieq) {
            o << "    {\n        const double g = " << g << ";\n        const double ieq = " << ieq << ";\n";
            if (index[1] == ground) {
                stamp(0, "g");
                o << "        rhs[" << index[0] << "] += -ieq;\n";
            } else if (index[0] == ground) {
                stamp(1, "g");
                o << "        rhs[" << index[1] << "] += ieq;\n";
            } else {
                stamp(0, "g");
                stamp(1, "g");
                stamp(2, "-g");
                stamp(3, "-g");
                o << "        rhs[" << index[0] << "] += -ieq;\n        rhs[" << index[1] << "] += ieq;\n";
            }
            o << "    }\n";
        };
        switch (kind) {
            case Kind::SlotResistor: branch("in.slot_conductance[" + std::to_string(slot) + "]", "0.0"); break;
            case Kind::Triode: {
                const std::string t = std::to_string(triode++);
                o << "    {\n"
                  << "        const double vpk = in.vpk[" << t << "];\n"
                  << "        const double vgk = in.vgk[" << t << "];\n"
                  << "        const TriodeCurrents& t = in.currents[" << t << "];\n"
                  << "        const double gp = t.dip_dvpk;\n"
                  << "        const double gg = t.dip_dvgk;\n";
                const char* plate[6] = {"gp", "gg", "-(gp + gg)", "-gp", "-gg", "gp + gg"};
                for (std::size_t k = 0; k < 6; ++k) stamp(k, plate[k]);
                o << "        const double ieq = t.ip - gp * vpk - gg * vgk;\n"
                  << "        rhs[" << index[0] << "] += -ieq;\n"
                  << "        rhs[" << index[2] << "] += ieq;\n"
                  << "        const double gk = t.dig_dvgk;\n";
                stamp(7, "gk");
                stamp(8, "-gk");
                stamp(10, "-gk");
                stamp(11, "gk");
                o << "        const double ieq_grid = t.ig - gk * vgk;\n"
                  << "        rhs[" << index[1] << "] += -ieq_grid;\n"
                  << "        rhs[" << index[2] << "] += ieq_grid;\n"
                  << "    }\n";
                break;
            }
            case Kind::VacuumDiode:
            case Kind::ExpDiode: {
                const bool is_vacuum = kind == Kind::VacuumDiode;
                const std::size_t lane = is_vacuum ? vacuum++ : exp_diode++;
                if (lane >= (is_vacuum ? vacuum_lanes : exp_lanes)) return {};
                const std::string field = is_vacuum ? "vacuum" : "exp";
                const std::string v = "in.lanes->" + field + "_v[" + std::to_string(lane) + "]";
                const std::string c = "in.lanes->" + field + "[" + std::to_string(lane) + "]";
                branch(c + ".conductance", c + ".current - " + c + ".conductance * " + v);
                break;
            }
            default: return {};
        }
    }
    o << "}\n\n";
    return o.str();
}

// The back substitution of the linear variables for a factoring with this layout in
// straight-line code: the general substitution's operations in its order, the columns
// written out.
std::string emit_back_substitution(const std::string& name, const std::vector<std::uint32_t>& layout) {
    const std::size_t l = layout[0];
    const std::uint32_t* counts = layout.data() + 1;
    const std::uint32_t* columns = layout.data() + 1 + l;
    std::ostringstream o;
    o << "void " << name
      << "(const double* __restrict b, const double* __restrict values, const double* __restrict inverses,\n"
         "        double* __restrict solution) noexcept {\n";
    std::size_t term = 0;
    for (std::size_t i = l; i-- > 0;) {
        o << "    {\n        double s = b[" << i << "];\n";
        for (std::uint32_t k = 0; k < counts[i]; ++k, ++term) {
            o << "        s -= values[" << term << "] * solution[" << columns[term] << "];\n";
        }
        o << "        solution[" << i << "] = s * inverses[" << i << "];\n    }\n";
    }
    o << "}\n\n";
    return o.str();
}

// a table of numbers, ten to a line
std::string numbers_text(const std::vector<std::uint32_t>& numbers) {
    std::ostringstream o;
    o << "{";
    for (std::size_t i = 0; i < numbers.size(); ++i) o << (i % 10 == 0 ? "\n    " : " ") << numbers[i] << ",";
    o << "\n}";
    return o.str();
}

// the layout as a table: its header on one line, then one line per device
std::string layout_text(const std::vector<std::uint32_t>& layout) {
    std::ostringstream o;
    o << "{";
    for (std::size_t i = 0; i < layout.size(); ++i) {
        const bool line_start = i == 0 || (i >= CompiledCircuit::kLayoutHeader &&
                                           (i - CompiledCircuit::kLayoutHeader) % CompiledCircuit::kLayoutFields == 0);
        o << (line_start ? "\n    " : " ") << layout[i] << ",";
    }
    o << "\n}";
    return o.str();
}

std::string pattern_text(const CompiledCircuit::BlockPattern& p) {
    std::ostringstream o;
    o << "{";
    for (std::size_t r = 0; r < p.size(); ++r) {
        char buf[16];
        std::snprintf(buf, sizeof buf, "0x%03x", static_cast<unsigned>(p[r]));
        o << (r == 0 ? "" : ", ") << buf;
    }
    o << "}";
    return o.str();
}

std::string generate(CircuitRecord& audio, CircuitRecord& sidechain) {
    run_stimulus(audio, sidechain);

    std::ostringstream o;
    o << "// Written by kesmor-compressor-plans (compressor/tools/schur_plan_generator.cpp): do not\n"
         "// edit. The test compressor_plans_current fails when these plans no longer fit the\n"
         "// present circuits; rebuild them with\n"
         "//   kesmor-compressor-plans compressor/src/lib/schur_plans_generated.cpp\n\n"
         "#include <cmath>\n#include <cstdint>\n#include <limits>\n\n"
         "#include \"kesmor/compressor/schur_plans.hpp\"\n\n"
         "namespace kesmor::compressor {\n\nnamespace {\n\n"
         "constexpr double kMinPivot = 1e-300;\n"
         "constexpr double kLargest = std::numeric_limits<double>::max();\n\n";
    std::ostringstream table;
    for (CircuitRecord* rec : {&audio, &sidechain}) {
        std::vector<std::pair<std::uint64_t, Sequence>> ranked;
        std::uint64_t total = 0;
        for (const auto& [seq, count] : rec->sequences) {
            ranked.emplace_back(count, seq);
            total += count;
        }
        std::stable_sort(ranked.begin(), ranked.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
        std::uint64_t covered = 0;
        PivotTree tree;
        o << "// " << rec->variables << " variables, pivot rows of the planned sequences:\n";
        for (std::size_t i = 0; i < ranked.size() && i < kMaxPlansPerCircuit; ++i) {
            PivotTree* node = &tree;
            o << "//";
            for (std::uint8_t p : ranked[i].second) {
                node = &node->next[p];
                o << " " << static_cast<unsigned>(p);
            }
            o << "\n";
            covered += ranked[i].first;
            if (static_cast<double>(covered) >= kCoverage * static_cast<double>(total)) break;
        }
        const std::string name = named("solve_", rec->variables);
        o << emit_plan(name, rec->variables, rec->pattern, tree);
        table << "    {" << rec->variables << ", " << pattern_text(rec->pattern) << ", " << name << "},\n";
        rec->sequence_share = static_cast<double>(covered) / static_cast<double>(std::max<std::uint64_t>(total, 1));
    }
    std::ostringstream stampings;
    for (CircuitRecord* rec : {&audio, &sidechain}) {
        const std::string name = named("stamp_", rec->variables);
        const std::string code = emit_stamping(name, rec->layout);
        if (code.empty()) continue;
        o << "// the stamps of the " << rec->variables << "-variable circuit's devices, in their order\n"
          << "const std::uint32_t " << named("kLayout", rec->variables) << "[] = " << layout_text(rec->layout)
          << ";\n\n"
          << code;
        stampings << "    {" << named("kLayout", rec->variables) << ", " << name << "},\n";
    }
    std::ostringstream substitutions;
    for (CircuitRecord* rec : {&audio, &sidechain}) {
        const std::string name = named("back_substitute_", rec->variables);
        o << "// the back substitution of the " << rec->variables
          << "-variable circuit's linear variables: their count, the rows' counts of terms and the\n"
             "// terms' columns\n"
          << "const std::uint32_t " << named("kBackLayout", rec->variables) << "[] = " << numbers_text(rec->back_layout)
          << ";\n\n"
          << emit_back_substitution(name, rec->back_layout);
        substitutions << "    {" << named("kBackLayout", rec->variables) << ", " << name << "},\n";
    }
    // a circuit without straight-line stamping keeps the general one; an empty table would not compile
    if (stampings.str().empty()) stampings << "    {},\n";
    o << "const SchurPlan kPlans[] = {\n"
      << table.str() << "};\n\n"
      << "const StampProgram kStampings[] = {\n"
      << stampings.str() << "};\n\n"
      << "const BackSubstitutionProgram kBackSubstitutions[] = {\n"
      << substitutions.str() << "};\n\n}  // namespace\n\n"
      << "std::span<const SchurPlan> schur_plans() noexcept { return kPlans; }\n\n"
      << "std::span<const StampProgram> stamp_programs() noexcept { return kStampings; }\n\n"
      << "std::span<const BackSubstitutionProgram> back_substitution_programs() noexcept {\n"
         "    return kBackSubstitutions;\n}\n\n"
      << "}  // namespace kesmor::compressor\n";
    return o.str();
}

}  // namespace

int main(int argc, char** argv) {
    const bool check = argc == 2 && std::string(argv[1]) == "--check";
    if (argc != 2) {
        std::fprintf(stderr, "usage: kesmor-compressor-plans FILE | --check\n");
        return 2;
    }
    CircuitRecord audio;
    CircuitRecord sidechain;
    const std::string text = generate(audio, sidechain);
    if (check) {
        // the plans built into the engine must solve nearly every block of the stimulus (the
        // rest takes the general solve), each exactly as the dense solve; their file is what
        // this tool wrote for the present circuits, up to the last bits of the maths library
        // on another CPU
        bool ok = true;
        for (const CircuitRecord* rec : {&audio, &sidechain}) {
            const double share =
                static_cast<double>(rec->planned) / static_cast<double>(std::max<std::uint64_t>(rec->blocks, 1));
            std::printf(
                "%zu variables: %llu blocks, %.4f of them solved by the built-in plans, "
                "%llu of those differing from the dense solve\n",
                rec->variables, static_cast<unsigned long long>(rec->blocks), share,
                static_cast<unsigned long long>(rec->differing));
            ok &= share >= kCoverage - 0.01 && rec->differing == 0;
            // the straight-line stamping and back substitution of the present layouts
            const auto built_in = [](const auto& programs, const std::vector<std::uint32_t>& layout) {
                return std::any_of(programs.begin(), programs.end(), [&](const auto& program) {
                    return std::equal(program.layout.begin(), program.layout.end(), layout.begin(), layout.end());
                });
            };
            const bool stamping = built_in(kesmor::compressor::stamp_programs(), rec->layout);
            const bool substitution = built_in(kesmor::compressor::back_substitution_programs(), rec->back_layout);
            std::printf("%zu variables: straight-line stamping %s, back substitution %s\n", rec->variables,
                        stamping ? "built in" : "missing", substitution ? "built in" : "missing");
            ok &= stamping && substitution;
        }
        if (!ok) {
            std::fprintf(stderr,
                         "the built-in plans or straight-line code do not fit the present circuits, or "
                         "a plan's solution differs from the dense solve: rebuild them with\n"
                         "  kesmor-compressor-plans compressor/src/lib/schur_plans_generated.cpp\n");
            return 1;
        }
        return 0;
    }
    for (const CircuitRecord* rec : {&audio, &sidechain}) {
        std::printf("%zu variables: %llu blocks, %.4f of them take a planned pivot sequence\n", rec->variables,
                    static_cast<unsigned long long>(rec->blocks), rec->sequence_share);
    }
    std::ofstream out(argv[1], std::ios::binary);
    out << text;
    return out ? 0 : 1;
}
