// Written by kesmor-compressor-plans (compressor/tools/schur_plan_generator.cpp): do not
// edit. The test compressor_plans_current fails when these plans no longer fit the
// present circuits; rebuild them with
//   kesmor-compressor-plans compressor/src/lib/schur_plans_generated.cpp

#include <cmath>
#include <cstdint>
#include <limits>

#include "kesmor/compressor/schur_plans.hpp"

namespace kesmor::compressor {

namespace {

// A pivot smaller than this counts as zero. At the limit its reciprocal is 1e300, still a finite
// double. The tests are written as m >= kMinPivot, so a NaN pivot fails as well, because
// comparisons with NaN are false.
constexpr double kMinPivot = 1e-300;
// Testing m <= kLargest turns away infinity and NaN with a single comparison.
constexpr double kLargest = std::numeric_limits<double>::max();

// 11 variables, pivot rows of the planned sequences:
// 2 1 5 3 4 6 7 10 8 9 10
// 2 1 5 3 4 5 7 10 8 9 10
bool solve_11(const double* __restrict block, const double* __restrict rhs,
        double* __restrict solution) noexcept {
    // Solves 11 equations by Gaussian elimination written out without loops: a pivot row is scaled
    // to a leading 1 and subtracted from the rows still waiting, and the unknowns are then found
    // from the last to the first. The pivot rows are fixed in advance, and ok gathers the proof
    // that partial pivoting would have picked the same ones for these numbers. The checks do not
    // branch, so the arithmetic runs on after a failed one, and its results are dropped before
    // anything is written to solution.
    bool ok = true;
    // column 0: pivot row 2
    const double a2_0 = block[24];
    const double m0_0 = std::fabs(a2_0);
    ok &= m0_0 >= kMinPivot;
    ok &= m0_0 <= kLargest;
    const double a0_0 = block[0];
    // Rows 0 and 1 stand before pivot row 2 in the search order and row 3 behind it. A search that
    // keeps the first largest value passes over an earlier row just when that row is strictly
    // smaller, hence < for rows 0 and 1 and <= for row 3. With a0_0 = 5 and a2_0 = -5 the search
    // would stay at row 0, so the plan is refused.
    ok &= std::fabs(a0_0) < m0_0;
    const double a1_0 = block[12];
    ok &= std::fabs(a1_0) < m0_0;
    const double a3_0 = block[36];
    ok &= std::fabs(a3_0) <= m0_0;
    // One division serves the whole column, and the rest are multiplications. Dividing each entry
    // by the pivot instead would round differently in the last bits.
    const double inv0 = 1.0 / a2_0;
    // Row 2 has entries in columns 0, 2, 3, 4 and 5, which is its mask 0x03d in kPlans. Entries
    // outside the masks are taken as zero and not read, so a nonzero value in such a place would
    // be ignored without any sign.
    const double a2_2 = block[26];
    const double u0_2 = a2_2 * inv0;
    const double a2_3 = block[27];
    const double u0_3 = a2_3 * inv0;
    const double a2_4 = block[28];
    const double u0_4 = a2_4 * inv0;
    const double a2_5 = block[29];
    const double u0_5 = a2_5 * inv0;
    const double b2 = rhs[2];
    // Adding 0.0 turns a negative zero into a positive one and changes no other value. It is not a
    // leftover: the sign of a zero would otherwise depend on the signs of b2 and the pivot.
    const double c0 = b2 * inv0 + 0.0;
    // Row 1 has no entry in columns 2 to 4, so its values there are born in this step and start
    // from 0.0. Writing 0.0 - a * u rather than a bare minus sign also gives positive zero when
    // the product is zero.
    const double t1 = 0.0 - a1_0 * u0_2;
    const double t2 = 0.0 - a1_0 * u0_3;
    const double t3 = 0.0 - a1_0 * u0_4;
    const double a1_5 = block[17];
    const double t4 = a1_5 - a1_0 * u0_5;
    const double b1 = rhs[1];
    const double t5 = b1 - a1_0 * c0;
    const double a0_2 = block[2];
    // The pattern of every update below: the old value minus the row's factor times the scaled
    // pivot row. With a2_0 = 4, a2_2 = 2, a0_0 = 1 and a0_2 = 3, u0_2 is 0.5 and t6 is 3 - 1 * 0.5
    // = 2.5.
    const double t6 = a0_2 - a0_0 * u0_2;
    const double a0_3 = block[3];
    const double t7 = a0_3 - a0_0 * u0_3;
    const double t8 = 0.0 - a0_0 * u0_4;
    const double t9 = 0.0 - a0_0 * u0_5;
    const double b0 = rhs[0];
    const double t10 = b0 - a0_0 * c0;
    const double a3_2 = block[38];
    const double t11 = a3_2 - a3_0 * u0_2;
    const double a3_3 = block[39];
    const double t12 = a3_3 - a3_0 * u0_3;
    const double t13 = 0.0 - a3_0 * u0_4;
    const double t14 = 0.0 - a3_0 * u0_5;
    const double b3 = rhs[3];
    const double t15 = b3 - a3_0 * c0;
    // column 1: pivot row 1
    const double a1_1 = block[13];
    const double m1_16 = std::fabs(a1_1);
    ok &= m1_16 >= kMinPivot;
    ok &= m1_16 <= kLargest;
    const double a0_1 = block[1];
    ok &= std::fabs(a0_1) <= m1_16;
    const double a5_1 = block[61];
    ok &= std::fabs(a5_1) <= m1_16;
    const double a6_1 = block[73];
    ok &= std::fabs(a6_1) <= m1_16;
    const double inv1 = 1.0 / a1_1;
    const double u1_2 = t1 * inv1;
    const double u1_3 = t2 * inv1;
    const double u1_4 = t3 * inv1;
    const double u1_5 = t4 * inv1;
    // a1_6 and a6_1 are the two entries that tie variables 0 to 5 to variables 6 to 10. Through
    // a1_6, column 6 spreads into rows 0 and 5 here, while columns 7 to 10 stay out of the work
    // until row 6 or row 7 becomes a pivot.
    const double a1_6 = block[18];
    const double u1_6 = a1_6 * inv1;
    const double c1 = t5 * inv1 + 0.0;
    const double t17 = t6 - a0_1 * u1_2;
    const double t18 = t7 - a0_1 * u1_3;
    const double t19 = t8 - a0_1 * u1_4;
    const double t20 = t9 - a0_1 * u1_5;
    const double t21 = 0.0 - a0_1 * u1_6;
    const double t22 = t10 - a0_1 * c1;
    // Rows 5 and 6 first take part in this column. Neither has an entry in column 0, so their
    // stored values are still current and can be read directly.
    const double a5_2 = block[62];
    const double t23 = a5_2 - a5_1 * u1_2;
    const double t24 = 0.0 - a5_1 * u1_3;
    const double a5_4 = block[64];
    const double t25 = a5_4 - a5_1 * u1_4;
    const double a5_5 = block[65];
    const double t26 = a5_5 - a5_1 * u1_5;
    const double t27 = 0.0 - a5_1 * u1_6;
    const double b5 = rhs[5];
    const double t28 = b5 - a5_1 * c1;
    const double t29 = 0.0 - a6_1 * u1_2;
    const double t30 = 0.0 - a6_1 * u1_3;
    const double t31 = 0.0 - a6_1 * u1_4;
    const double t32 = 0.0 - a6_1 * u1_5;
    const double a6_6 = block[78];
    const double t33 = a6_6 - a6_1 * u1_6;
    const double b6 = rhs[6];
    const double t34 = b6 - a6_1 * c1;
    // column 2: pivot row 5
    const double m2_35 = std::fabs(t23);
    ok &= m2_35 >= kMinPivot;
    ok &= m2_35 <= kLargest;
    ok &= std::fabs(t17) < m2_35;
    ok &= std::fabs(t11) < m2_35;
    // Row 4 has no entry in columns 0 and 1, so the earlier steps left it alone and its stored
    // value is the one to compare.
    const double a4_2 = block[50];
    ok &= std::fabs(a4_2) < m2_35;
    ok &= std::fabs(t29) <= m2_35;
    const double inv2 = 1.0 / t23;
    const double u2_3 = t24 * inv2;
    const double u2_4 = t25 * inv2;
    const double u2_5 = t26 * inv2;
    const double u2_6 = t27 * inv2;
    const double c2 = t28 * inv2 + 0.0;
    const double t36 = t12 - t11 * u2_3;
    const double t37 = t13 - t11 * u2_4;
    const double t38 = t14 - t11 * u2_5;
    const double t39 = 0.0 - t11 * u2_6;
    const double t40 = t15 - t11 * c2;
    const double t41 = 0.0 - a4_2 * u2_3;
    const double a4_4 = block[52];
    const double t42 = a4_4 - a4_2 * u2_4;
    const double a4_5 = block[53];
    const double t43 = a4_5 - a4_2 * u2_5;
    const double t44 = 0.0 - a4_2 * u2_6;
    const double b4 = rhs[4];
    const double t45 = b4 - a4_2 * c2;
    // Row 0 is updated after rows 3 and 4 because the updates go by place and not by row number,
    // and row 0 now sits in place 5. The order does not change the values, as each row uses its
    // own factor and the same scaled pivot row.
    const double t46 = t18 - t17 * u2_3;
    const double t47 = t19 - t17 * u2_4;
    const double t48 = t20 - t17 * u2_5;
    const double t49 = t21 - t17 * u2_6;
    const double t50 = t22 - t17 * c2;
    const double t51 = t30 - t29 * u2_3;
    const double t52 = t31 - t29 * u2_4;
    const double t53 = t32 - t29 * u2_5;
    const double t54 = t33 - t29 * u2_6;
    const double t55 = t34 - t29 * c2;
    // column 3: pivot row 3
    const double m3_56 = std::fabs(t36);
    ok &= m3_56 >= kMinPivot;
    ok &= m3_56 <= kLargest;
    ok &= std::fabs(t41) <= m3_56;
    ok &= std::fabs(t46) <= m3_56;
    ok &= std::fabs(t51) <= m3_56;
    const double inv3 = 1.0 / t36;
    const double u3_4 = t37 * inv3;
    const double u3_5 = t38 * inv3;
    const double u3_6 = t39 * inv3;
    const double c3 = t40 * inv3 + 0.0;
    const double t57 = t42 - t41 * u3_4;
    const double t58 = t43 - t41 * u3_5;
    const double t59 = t44 - t41 * u3_6;
    const double t60 = t45 - t41 * c3;
    const double t61 = t47 - t46 * u3_4;
    const double t62 = t48 - t46 * u3_5;
    const double t63 = t49 - t46 * u3_6;
    const double t64 = t50 - t46 * c3;
    const double t65 = t52 - t51 * u3_4;
    const double t66 = t53 - t51 * u3_5;
    const double t67 = t54 - t51 * u3_6;
    const double t68 = t55 - t51 * c3;
    // column 4: pivot row 4
    const double m4_69 = std::fabs(t57);
    ok &= m4_69 >= kMinPivot;
    ok &= m4_69 <= kLargest;
    ok &= std::fabs(t61) <= m4_69;
    ok &= std::fabs(t65) <= m4_69;
    const double inv4 = 1.0 / t57;
    const double u4_5 = t58 * inv4;
    const double u4_6 = t59 * inv4;
    const double c4 = t60 * inv4 + 0.0;
    const double t70 = t62 - t61 * u4_5;
    const double t71 = t63 - t61 * u4_6;
    const double t72 = t64 - t61 * c4;
    const double t73 = t66 - t65 * u4_5;
    const double t74 = t67 - t65 * u4_6;
    const double t75 = t68 - t65 * c4;
    // column 5: pivot row 5 6
    double m5_76 = std::fabs(t70);
    unsigned row5_77 = 5;
    const double v78 = std::fabs(t73);
    // The strict > leaves a tie with place 5: t70 = -3 and t73 = 3 choose 5. A NaN in t73 also
    // loses this comparison, but it then spreads into t80, whose size test fails, so the solve
    // still reports false.
    const bool g79 = v78 > m5_76;
    row5_77 = g79 ? 6u : row5_77;
    m5_76 = g79 ? v78 : m5_76;
    ok &= m5_76 >= kMinPivot;
    ok &= m5_76 <= kLargest;
    // Row 0 is the pivot and row 6 stays in place 6. Row 0 reaches no further than column 6, an
    // entry it gained through row 1, so the scaled row has the single value u5_6 and just row 6
    // has to be updated.
    if (row5_77 == 5) {
        const double inv5 = 1.0 / t70;
        const double u5_6 = t71 * inv5;
        const double c5 = t72 * inv5 + 0.0;
        const double t80 = t74 - t73 * u5_6;
        const double t81 = t75 - t73 * c5;
        // column 6: pivot row 7
        const double a7_6 = block[90];
        const double m6_82 = std::fabs(a7_6);
        ok &= m6_82 >= kMinPivot;
        ok &= m6_82 <= kLargest;
        ok &= std::fabs(t80) < m6_82;
        const double a8_6 = block[102];
        ok &= std::fabs(a8_6) <= m6_82;
        const double a10_6 = block[126];
        ok &= std::fabs(a10_6) <= m6_82;
        const double inv6 = 1.0 / a7_6;
        const double a7_7 = block[91];
        const double u6_7 = a7_7 * inv6;
        const double a7_8 = block[92];
        const double u6_8 = a7_8 * inv6;
        const double a7_9 = block[93];
        const double u6_9 = a7_9 * inv6;
        const double a7_10 = block[94];
        const double u6_10 = a7_10 * inv6;
        const double b7 = rhs[7];
        const double c6 = b7 * inv6 + 0.0;
        // The entries of row 6 in columns 7, 8 and 10 are read this late because no pivot row so
        // far reached beyond column 6, so nothing could have changed them.
        const double a6_7 = block[79];
        const double t83 = a6_7 - t80 * u6_7;
        const double a6_8 = block[80];
        const double t84 = a6_8 - t80 * u6_8;
        // Row 6 has no stored entry in column 9; row 7 brings one in, and from now on row 6 is
        // full in columns 7 to 10.
        const double t85 = 0.0 - t80 * u6_9;
        const double a6_10 = block[82];
        const double t86 = a6_10 - t80 * u6_10;
        const double t87 = t81 - t80 * c6;
        const double a8_7 = block[103];
        const double t88 = a8_7 - a8_6 * u6_7;
        const double a8_8 = block[104];
        const double t89 = a8_8 - a8_6 * u6_8;
        const double t90 = 0.0 - a8_6 * u6_9;
        const double t91 = 0.0 - a8_6 * u6_10;
        const double b8 = rhs[8];
        const double t92 = b8 - a8_6 * c6;
        const double a10_7 = block[127];
        const double t93 = a10_7 - a10_6 * u6_7;
        const double t94 = 0.0 - a10_6 * u6_8;
        const double a10_9 = block[129];
        const double t95 = a10_9 - a10_6 * u6_9;
        const double a10_10 = block[130];
        const double t96 = a10_10 - a10_6 * u6_10;
        const double b10 = rhs[10];
        const double t97 = b10 - a10_6 * c6;
        // column 7: pivot row 10
        const double m7_98 = std::fabs(t93);
        ok &= m7_98 >= kMinPivot;
        ok &= m7_98 <= kLargest;
        ok &= std::fabs(t83) < m7_98;
        ok &= std::fabs(t88) < m7_98;
        // Row 9 enters here with its stored value, as its first entry lies in column 7.
        const double a9_7 = block[115];
        ok &= std::fabs(a9_7) < m7_98;
        const double inv7 = 1.0 / t93;
        const double u7_8 = t94 * inv7;
        const double u7_9 = t95 * inv7;
        const double u7_10 = t96 * inv7;
        const double c7 = t97 * inv7 + 0.0;
        const double t99 = t89 - t88 * u7_8;
        const double t100 = t90 - t88 * u7_9;
        const double t101 = t91 - t88 * u7_10;
        const double t102 = t92 - t88 * c7;
        const double t103 = 0.0 - a9_7 * u7_8;
        const double a9_9 = block[117];
        const double t104 = a9_9 - a9_7 * u7_9;
        const double a9_10 = block[118];
        const double t105 = a9_10 - a9_7 * u7_10;
        const double b9 = rhs[9];
        const double t106 = b9 - a9_7 * c7;
        const double t107 = t84 - t83 * u7_8;
        const double t108 = t85 - t83 * u7_9;
        const double t109 = t86 - t83 * u7_10;
        const double t110 = t87 - t83 * c7;
        // column 8: pivot row 8
        const double m8_111 = std::fabs(t99);
        ok &= m8_111 >= kMinPivot;
        ok &= m8_111 <= kLargest;
        ok &= std::fabs(t103) <= m8_111;
        ok &= std::fabs(t107) <= m8_111;
        const double inv8 = 1.0 / t99;
        const double u8_9 = t100 * inv8;
        const double u8_10 = t101 * inv8;
        const double c8 = t102 * inv8 + 0.0;
        const double t112 = t104 - t103 * u8_9;
        const double t113 = t105 - t103 * u8_10;
        const double t114 = t106 - t103 * c8;
        const double t115 = t108 - t107 * u8_9;
        const double t116 = t109 - t107 * u8_10;
        const double t117 = t110 - t107 * c8;
        // column 9: pivot row 9
        const double m9_118 = std::fabs(t112);
        ok &= m9_118 >= kMinPivot;
        ok &= m9_118 <= kLargest;
        ok &= std::fabs(t115) <= m9_118;
        const double inv9 = 1.0 / t112;
        const double u9_10 = t113 * inv9;
        const double c9 = t114 * inv9 + 0.0;
        const double t119 = t116 - t115 * u9_10;
        const double t120 = t117 - t115 * c9;
        // column 10: pivot row 10
        const double m10_121 = std::fabs(t119);
        ok &= m10_121 >= kMinPivot;
        ok &= m10_121 <= kLargest;
        const double inv10 = 1.0 / t119;
        const double c10 = t120 * inv10;
        const double x10 = c10;
        // Back substitution: a scaled row reads x9 + u9_10 * x10 = c9, so with c9 = 5, u9_10 = 0.5
        // and x10 = 4 the result is x9 = 3. The lines must run from the last unknown to the first,
        // since each uses those found before it.
        const double x9 = c9 - u9_10 * x10;
        const double t122 = c8 - u8_10 * x10;
        const double x8 = t122 - u8_9 * x9;
        const double t123 = c7 - u7_10 * x10;
        const double t124 = t123 - u7_9 * x9;
        const double x7 = t124 - u7_8 * x8;
        const double t125 = c6 - u6_10 * x10;
        const double t126 = t125 - u6_9 * x9;
        const double t127 = t126 - u6_8 * x8;
        const double x6 = t127 - u6_7 * x7;
        // One term is enough in this branch, because the pivot row of column 5 was row 0, which
        // ends at column 6.
        const double x5 = c5 - u5_6 * x6;
        const double t128 = c4 - u4_6 * x6;
        const double x4 = t128 - u4_5 * x5;
        const double t129 = c3 - u3_6 * x6;
        const double t130 = t129 - u3_5 * x5;
        const double x3 = t130 - u3_4 * x4;
        const double t131 = c2 - u2_6 * x6;
        const double t132 = t131 - u2_5 * x5;
        const double t133 = t132 - u2_4 * x4;
        const double x2 = t133 - u2_3 * x3;
        const double t134 = c1 - u1_6 * x6;
        const double t135 = t134 - u1_5 * x5;
        const double t136 = t135 - u1_4 * x4;
        const double t137 = t136 - u1_3 * x3;
        const double x1 = t137 - u1_2 * x2;
        // This row came from row 2 of block, which has no entry in column 1, so x1 does not appear
        // in the sum for x0.
        const double t138 = c0 - u0_5 * x5;
        const double t139 = t138 - u0_4 * x4;
        const double t140 = t139 - u0_3 * x3;
        const double t141 = t140 - u0_2 * x2;
        const double x0 = t141;
        // Good pivots do not rule out overflow: a right side of 1e200 divided by a pivot of 1e-200
        // is already infinite. Testing the unknowns themselves catches this, and also any NaN that
        // got past the comparisons.
        ok &= std::isfinite(x0);
        ok &= std::isfinite(x1);
        ok &= std::isfinite(x2);
        ok &= std::isfinite(x3);
        ok &= std::isfinite(x4);
        ok &= std::isfinite(x5);
        ok &= std::isfinite(x6);
        ok &= std::isfinite(x7);
        ok &= std::isfinite(x8);
        ok &= std::isfinite(x9);
        ok &= std::isfinite(x10);
        // The one place in this branch where the gathered checks take effect. Up to here solution
        // is untouched, so after a false return the caller still has its old contents and not a
        // half written result.
        if (!ok) return false;
        // The swaps moved rows and not columns, so x0 to x10 already stand in the order of the
        // variables and need no sorting back.
        solution[0] = x0;
        solution[1] = x1;
        solution[2] = x2;
        solution[3] = x3;
        solution[4] = x4;
        solution[5] = x5;
        solution[6] = x6;
        solution[7] = x7;
        solution[8] = x8;
        solution[9] = x9;
        solution[10] = x10;
        return true;
    }
    // Row 6 is the pivot and row 0 moves to place 6. The columns from here on repeat the pivot
    // places 7, 10, 8, 9 and 10 of the first branch, but the row carried along to the end is row 0
    // instead of row 6.
    if (row5_77 == 6) {
        const double inv5 = 1.0 / t73;
        const double u5_6 = t74 * inv5;
        const double a6_7 = block[79];
        // Unlike row 0, row 6 has entries in columns 7, 8 and 10, so the scaled row is longer than
        // in the first branch. Column 9 is empty in row 6, and there is no u5_9.
        const double u5_7 = a6_7 * inv5;
        const double a6_8 = block[80];
        const double u5_8 = a6_8 * inv5;
        const double a6_10 = block[82];
        const double u5_10 = a6_10 * inv5;
        const double c5 = t75 * inv5 + 0.0;
        const double t142 = t71 - t70 * u5_6;
        // Row 0 had nothing past column 6, so the three values below start from zero and come
        // wholly from row 6. They have to be carried through all later columns.
        const double t143 = 0.0 - t70 * u5_7;
        const double t144 = 0.0 - t70 * u5_8;
        const double t145 = 0.0 - t70 * u5_10;
        const double t146 = t72 - t70 * c5;
        // column 6: pivot row 7
        const double a7_6 = block[90];
        // Row 0 in t142 now stands before row 7 and takes the strict test that row 6 had in the
        // other branch. Rows 8 and 10 are read fresh from block, since no pivot so far touched
        // them.
        const double m6_147 = std::fabs(a7_6);
        ok &= m6_147 >= kMinPivot;
        ok &= m6_147 <= kLargest;
        ok &= std::fabs(t142) < m6_147;
        const double a8_6 = block[102];
        ok &= std::fabs(a8_6) <= m6_147;
        const double a10_6 = block[126];
        ok &= std::fabs(a10_6) <= m6_147;
        const double inv6 = 1.0 / a7_6;
        const double a7_7 = block[91];
        const double u6_7 = a7_7 * inv6;
        const double a7_8 = block[92];
        const double u6_8 = a7_8 * inv6;
        const double a7_9 = block[93];
        const double u6_9 = a7_9 * inv6;
        const double a7_10 = block[94];
        const double u6_10 = a7_10 * inv6;
        const double b7 = rhs[7];
        const double c6 = b7 * inv6 + 0.0;
        const double t148 = t143 - t142 * u6_7;
        const double t149 = t144 - t142 * u6_8;
        // Column 9 appears in row 0 through a7_9, the first pivot row with an entry there.
        const double t150 = 0.0 - t142 * u6_9;
        const double t151 = t145 - t142 * u6_10;
        const double t152 = t146 - t142 * c6;
        const double a8_7 = block[103];
        const double t153 = a8_7 - a8_6 * u6_7;
        const double a8_8 = block[104];
        const double t154 = a8_8 - a8_6 * u6_8;
        const double t155 = 0.0 - a8_6 * u6_9;
        const double t156 = 0.0 - a8_6 * u6_10;
        const double b8 = rhs[8];
        const double t157 = b8 - a8_6 * c6;
        const double a10_7 = block[127];
        const double t158 = a10_7 - a10_6 * u6_7;
        const double t159 = 0.0 - a10_6 * u6_8;
        const double a10_9 = block[129];
        const double t160 = a10_9 - a10_6 * u6_9;
        const double a10_10 = block[130];
        const double t161 = a10_10 - a10_6 * u6_10;
        const double b10 = rhs[10];
        const double t162 = b10 - a10_6 * c6;
        // column 7: pivot row 10
        const double m7_163 = std::fabs(t158);
        ok &= m7_163 >= kMinPivot;
        ok &= m7_163 <= kLargest;
        ok &= std::fabs(t148) < m7_163;
        ok &= std::fabs(t153) < m7_163;
        const double a9_7 = block[115];
        ok &= std::fabs(a9_7) < m7_163;
        const double inv7 = 1.0 / t158;
        const double u7_8 = t159 * inv7;
        const double u7_9 = t160 * inv7;
        const double u7_10 = t161 * inv7;
        const double c7 = t162 * inv7 + 0.0;
        const double t164 = t154 - t153 * u7_8;
        const double t165 = t155 - t153 * u7_9;
        const double t166 = t156 - t153 * u7_10;
        const double t167 = t157 - t153 * c7;
        const double t168 = 0.0 - a9_7 * u7_8;
        const double a9_9 = block[117];
        const double t169 = a9_9 - a9_7 * u7_9;
        const double a9_10 = block[118];
        const double t170 = a9_10 - a9_7 * u7_10;
        const double b9 = rhs[9];
        const double t171 = b9 - a9_7 * c7;
        const double t172 = t149 - t148 * u7_8;
        const double t173 = t150 - t148 * u7_9;
        const double t174 = t151 - t148 * u7_10;
        const double t175 = t152 - t148 * c7;
        // column 8: pivot row 8
        const double m8_176 = std::fabs(t164);
        ok &= m8_176 >= kMinPivot;
        ok &= m8_176 <= kLargest;
        ok &= std::fabs(t168) <= m8_176;
        ok &= std::fabs(t172) <= m8_176;
        const double inv8 = 1.0 / t164;
        const double u8_9 = t165 * inv8;
        const double u8_10 = t166 * inv8;
        const double c8 = t167 * inv8 + 0.0;
        const double t177 = t169 - t168 * u8_9;
        const double t178 = t170 - t168 * u8_10;
        const double t179 = t171 - t168 * c8;
        const double t180 = t173 - t172 * u8_9;
        const double t181 = t174 - t172 * u8_10;
        const double t182 = t175 - t172 * c8;
        // column 9: pivot row 9
        const double m9_183 = std::fabs(t177);
        ok &= m9_183 >= kMinPivot;
        ok &= m9_183 <= kLargest;
        ok &= std::fabs(t180) <= m9_183;
        const double inv9 = 1.0 / t177;
        const double u9_10 = t178 * inv9;
        const double c9 = t179 * inv9 + 0.0;
        const double t184 = t181 - t180 * u9_10;
        const double t185 = t182 - t180 * c9;
        // column 10: pivot row 10
        const double m10_186 = std::fabs(t184);
        ok &= m10_186 >= kMinPivot;
        ok &= m10_186 <= kLargest;
        const double inv10 = 1.0 / t184;
        const double c10 = t185 * inv10;
        const double x10 = c10;
        const double x9 = c9 - u9_10 * x10;
        const double t187 = c8 - u8_10 * x10;
        const double x8 = t187 - u8_9 * x9;
        const double t188 = c7 - u7_10 * x10;
        const double t189 = t188 - u7_9 * x9;
        const double x7 = t189 - u7_8 * x8;
        const double t190 = c6 - u6_10 * x10;
        const double t191 = t190 - u6_9 * x9;
        const double t192 = t191 - u6_8 * x8;
        const double x6 = t192 - u6_7 * x7;
        // x5 needs x10, x8 and x7 besides x6 here, because row 6 was the pivot of column 5. The
        // terms x4 down to x0 are built as in the first branch, as both share columns 0 to 4.
        const double t193 = c5 - u5_10 * x10;
        const double t194 = t193 - u5_8 * x8;
        const double t195 = t194 - u5_7 * x7;
        const double x5 = t195 - u5_6 * x6;
        const double t196 = c4 - u4_6 * x6;
        const double x4 = t196 - u4_5 * x5;
        const double t197 = c3 - u3_6 * x6;
        const double t198 = t197 - u3_5 * x5;
        const double x3 = t198 - u3_4 * x4;
        const double t199 = c2 - u2_6 * x6;
        const double t200 = t199 - u2_5 * x5;
        const double t201 = t200 - u2_4 * x4;
        const double x2 = t201 - u2_3 * x3;
        const double t202 = c1 - u1_6 * x6;
        const double t203 = t202 - u1_5 * x5;
        const double t204 = t203 - u1_4 * x4;
        const double t205 = t204 - u1_3 * x3;
        const double x1 = t205 - u1_2 * x2;
        const double t206 = c0 - u0_5 * x5;
        const double t207 = t206 - u0_4 * x4;
        const double t208 = t207 - u0_3 * x3;
        const double t209 = t208 - u0_2 * x2;
        const double x0 = t209;
        ok &= std::isfinite(x0);
        ok &= std::isfinite(x1);
        ok &= std::isfinite(x2);
        ok &= std::isfinite(x3);
        ok &= std::isfinite(x4);
        ok &= std::isfinite(x5);
        ok &= std::isfinite(x6);
        ok &= std::isfinite(x7);
        ok &= std::isfinite(x8);
        ok &= std::isfinite(x9);
        ok &= std::isfinite(x10);
        // Both branches end with the same test before the writes, so true means that all 11
        // entries of solution were set and are finite.
        if (!ok) return false;
        solution[0] = x0;
        solution[1] = x1;
        solution[2] = x2;
        solution[3] = x3;
        solution[4] = x4;
        solution[5] = x5;
        solution[6] = x6;
        solution[7] = x7;
        solution[8] = x8;
        solution[9] = x9;
        solution[10] = x10;
        return true;
    }
    return false;
}

// 10 variables, pivot rows of the planned sequences:
// 0 1 3 5 4 6 6 7 8 9
// 0 1 3 5 4 5 6 7 8 9
// 0 1 3 5 4 9 6 7 8 9
// 0 1 3 5 4 7 6 9 8 9
// 0 1 3 5 4 6 9 7 8 9
// 0 1 2 3 4 5 6 7 8 9
bool solve_10(const double* __restrict block, const double* __restrict rhs,
        double* __restrict solution) noexcept {
    // Solves 10 equations by the method of solve_11, with six planned pivot sequences in place of
    // two. They form a tree: the code splits at column 2, again at column 5, and once more at
    // column 6 in one of those branches, so the common beginning is computed once. The stride is
    // still 12, so the last two entries of a stored row are not read.
    bool ok = true;
    // column 0: pivot row 0
    const double a0_0 = block[0];
    const double m0_0 = std::fabs(a0_0);
    ok &= m0_0 >= kMinPivot;
    ok &= m0_0 <= kLargest;
    const double a8_0 = block[96];
    ok &= std::fabs(a8_0) <= m0_0;
    const double inv0 = 1.0 / a0_0;
    const double a0_8 = block[8];
    const double u0_8 = a0_8 * inv0;
    const double b0 = rhs[0];
    const double c0 = b0 * inv0 + 0.0;
    const double a8_8 = block[104];
    // t1 and t2 are the updated diagonal and right side of row 8. Columns 1 to 3 do not touch that
    // row, so the two values wait until column 4, where both branches of column 2 pick them up.
    const double t1 = a8_8 - a8_0 * u0_8;
    const double b8 = rhs[8];
    const double t2 = b8 - a8_0 * c0;
    // column 1: pivot row 1
    const double a1_1 = block[13];
    const double m1_3 = std::fabs(a1_1);
    ok &= m1_3 >= kMinPivot;
    ok &= m1_3 <= kLargest;
    const double a2_1 = block[25];
    ok &= std::fabs(a2_1) <= m1_3;
    const double a3_1 = block[37];
    ok &= std::fabs(a3_1) <= m1_3;
    const double a4_1 = block[49];
    ok &= std::fabs(a4_1) <= m1_3;
    const double a5_1 = block[61];
    ok &= std::fabs(a5_1) <= m1_3;
    const double inv1 = 1.0 / a1_1;
    const double a1_2 = block[14];
    const double u1_2 = a1_2 * inv1;
    const double a1_3 = block[15];
    const double u1_3 = a1_3 * inv1;
    const double a1_4 = block[16];
    const double u1_4 = a1_4 * inv1;
    const double a1_5 = block[17];
    const double u1_5 = a1_5 * inv1;
    const double b1 = rhs[1];
    const double c1 = b1 * inv1 + 0.0;
    const double a2_2 = block[26];
    const double t4 = a2_2 - a2_1 * u1_2;
    const double a2_3 = block[27];
    const double t5 = a2_3 - a2_1 * u1_3;
    // Rows 2 and 3 are stored with columns 1 to 3 only; columns 4 and 5 come in through row 1.
    // After this column rows 2 to 5 are full in columns 2 to 5, which is why four rows compete for
    // the next pivot.
    const double t6 = 0.0 - a2_1 * u1_4;
    const double t7 = 0.0 - a2_1 * u1_5;
    const double b2 = rhs[2];
    const double t8 = b2 - a2_1 * c1;
    const double a3_2 = block[38];
    const double t9 = a3_2 - a3_1 * u1_2;
    const double a3_3 = block[39];
    const double t10 = a3_3 - a3_1 * u1_3;
    const double t11 = 0.0 - a3_1 * u1_4;
    const double t12 = 0.0 - a3_1 * u1_5;
    const double b3 = rhs[3];
    const double t13 = b3 - a3_1 * c1;
    const double t14 = 0.0 - a4_1 * u1_2;
    const double t15 = 0.0 - a4_1 * u1_3;
    const double a4_4 = block[52];
    const double t16 = a4_4 - a4_1 * u1_4;
    const double t17 = 0.0 - a4_1 * u1_5;
    const double b4 = rhs[4];
    const double t18 = b4 - a4_1 * c1;
    const double t19 = 0.0 - a5_1 * u1_2;
    const double t20 = 0.0 - a5_1 * u1_3;
    const double t21 = 0.0 - a5_1 * u1_4;
    const double a5_5 = block[65];
    const double t22 = a5_5 - a5_1 * u1_5;
    const double b5 = rhs[5];
    const double t23 = b5 - a5_1 * c1;
    // column 2: pivot row 2 3
    double m2_24 = std::fabs(t4);
    unsigned row2_25 = 2;
    const double v26 = std::fabs(t9);
    // With values 1, -2, 2 and 0.5 row 3 wins: 2 is larger than 1, then row 4 offers 2 > 2, which
    // is false, and 0.5 is smaller. Ties thus go to the earlier place, the same rule that < and <=
    // express for the fixed pivots.
    const bool g27 = v26 > m2_24;
    row2_25 = g27 ? 3u : row2_25;
    m2_24 = g27 ? v26 : m2_24;
    const double v28 = std::fabs(t14);
    const bool g29 = v28 > m2_24;
    // Places 4 and 5 have no branch of their own, yet they must be compared. If one of them wins,
    // row2_25 matches neither branch below and the function returns false instead of using a pivot
    // that partial pivoting would not take.
    row2_25 = g29 ? 4u : row2_25;
    m2_24 = g29 ? v28 : m2_24;
    const double v30 = std::fabs(t19);
    const bool g31 = v30 > m2_24;
    row2_25 = g31 ? 5u : row2_25;
    m2_24 = g31 ? v30 : m2_24;
    ok &= m2_24 >= kMinPivot;
    ok &= m2_24 <= kLargest;
    // This branch is the sequence without swaps. Each later pivot stands first in line, so its
    // tests against the rows behind it are all <=, and place and row number agree down to column
    // 9.
    if (row2_25 == 2) {
        const double inv2 = 1.0 / t4;
        const double u2_3 = t5 * inv2;
        const double u2_4 = t6 * inv2;
        const double u2_5 = t7 * inv2;
        const double c2 = t8 * inv2 + 0.0;
        // Rows 3, 4 and 5 lose column 2 here. Rows 6 to 9 have nothing before column 4 or 5 apart
        // from row 8, whose column 0 is already cleared, so they are left out.
        const double t32 = t10 - t9 * u2_3;
        const double t33 = t11 - t9 * u2_4;
        const double t34 = t12 - t9 * u2_5;
        const double t35 = t13 - t9 * c2;
        const double t36 = t15 - t14 * u2_3;
        const double t37 = t16 - t14 * u2_4;
        const double t38 = t17 - t14 * u2_5;
        const double t39 = t18 - t14 * c2;
        const double t40 = t20 - t19 * u2_3;
        const double t41 = t21 - t19 * u2_4;
        const double t42 = t22 - t19 * u2_5;
        const double t43 = t23 - t19 * c2;
        // column 3: pivot row 3
        const double m3_44 = std::fabs(t32);
        ok &= m3_44 >= kMinPivot;
        ok &= m3_44 <= kLargest;
        ok &= std::fabs(t36) <= m3_44;
        ok &= std::fabs(t40) <= m3_44;
        const double inv3 = 1.0 / t32;
        const double u3_4 = t33 * inv3;
        const double u3_5 = t34 * inv3;
        const double c3 = t35 * inv3 + 0.0;
        const double t45 = t37 - t36 * u3_4;
        const double t46 = t38 - t36 * u3_5;
        const double t47 = t39 - t36 * c3;
        const double t48 = t41 - t40 * u3_4;
        const double t49 = t42 - t40 * u3_5;
        const double t50 = t43 - t40 * c3;
        // column 4: pivot row 4
        const double m4_51 = std::fabs(t45);
        ok &= m4_51 >= kMinPivot;
        ok &= m4_51 <= kLargest;
        ok &= std::fabs(t48) <= m4_51;
        // Rows 6, 7 and 8 begin to take part in column 4. Rows 6 and 7 are still as stored, and
        // the entry of row 8 in this column is untouched too, so a8_4 can be read although t1 and
        // t2 have already replaced its diagonal and right side.
        const double a6_4 = block[76];
        ok &= std::fabs(a6_4) <= m4_51;
        const double a7_4 = block[88];
        ok &= std::fabs(a7_4) <= m4_51;
        const double a8_4 = block[100];
        ok &= std::fabs(a8_4) <= m4_51;
        const double inv4 = 1.0 / t45;
        const double u4_5 = t46 * inv4;
        const double a4_6 = block[54];
        const double u4_6 = a4_6 * inv4;
        const double a4_7 = block[55];
        const double u4_7 = a4_7 * inv4;
        const double a4_8 = block[56];
        const double u4_8 = a4_8 * inv4;
        const double c4 = t47 * inv4 + 0.0;
        const double t52 = t49 - t48 * u4_5;
        const double a5_6 = block[66];
        const double t53 = a5_6 - t48 * u4_6;
        const double a5_7 = block[67];
        const double t54 = a5_7 - t48 * u4_7;
        // Row 4 carries column 8 into rows 5 and 6, which have none stored, while row 7 and row 8
        // already own one and are updated in the usual way.
        const double t55 = 0.0 - t48 * u4_8;
        const double t56 = t50 - t48 * c4;
        const double a6_5 = block[77];
        const double t57 = a6_5 - a6_4 * u4_5;
        const double a6_6 = block[78];
        const double t58 = a6_6 - a6_4 * u4_6;
        const double a6_7 = block[79];
        const double t59 = a6_7 - a6_4 * u4_7;
        const double t60 = 0.0 - a6_4 * u4_8;
        const double b6 = rhs[6];
        const double t61 = b6 - a6_4 * c4;
        const double a7_5 = block[89];
        const double t62 = a7_5 - a7_4 * u4_5;
        const double a7_6 = block[90];
        const double t63 = a7_6 - a7_4 * u4_6;
        const double a7_7 = block[91];
        const double t64 = a7_7 - a7_4 * u4_7;
        const double a7_8 = block[92];
        const double t65 = a7_8 - a7_4 * u4_8;
        const double b7 = rhs[7];
        const double t66 = b7 - a7_4 * c4;
        const double t67 = 0.0 - a8_4 * u4_5;
        const double t68 = 0.0 - a8_4 * u4_6;
        const double a8_7 = block[103];
        const double t69 = a8_7 - a8_4 * u4_7;
        const double t70 = t1 - a8_4 * u4_8;
        const double t71 = t2 - a8_4 * c4;
        // column 5: pivot row 5
        const double m5_72 = std::fabs(t52);
        ok &= m5_72 >= kMinPivot;
        ok &= m5_72 <= kLargest;
        ok &= std::fabs(t57) <= m5_72;
        ok &= std::fabs(t62) <= m5_72;
        ok &= std::fabs(t67) <= m5_72;
        const double a9_5 = block[113];
        ok &= std::fabs(a9_5) <= m5_72;
        const double inv5 = 1.0 / t52;
        const double u5_6 = t53 * inv5;
        const double u5_7 = t54 * inv5;
        const double u5_8 = t55 * inv5;
        const double a5_9 = block[69];
        const double u5_9 = a5_9 * inv5;
        const double c5 = t56 * inv5 + 0.0;
        const double t73 = t58 - t57 * u5_6;
        const double t74 = t59 - t57 * u5_7;
        const double t75 = t60 - t57 * u5_8;
        const double a6_9 = block[81];
        const double t76 = a6_9 - t57 * u5_9;
        const double t77 = t61 - t57 * c5;
        const double t78 = t63 - t62 * u5_6;
        const double t79 = t64 - t62 * u5_7;
        const double t80 = t65 - t62 * u5_8;
        // Row 5 is the first pivot row of this branch with an entry in column 9, so rows 7 and 8
        // gain one here, and row 9 gains columns 7 and 8 below. From here on rows 6 to 9 form a
        // full 4 by 4 system.
        const double t81 = 0.0 - t62 * u5_9;
        const double t82 = t66 - t62 * c5;
        const double t83 = t68 - t67 * u5_6;
        const double t84 = t69 - t67 * u5_7;
        const double t85 = t70 - t67 * u5_8;
        const double t86 = 0.0 - t67 * u5_9;
        const double t87 = t71 - t67 * c5;
        const double a9_6 = block[114];
        const double t88 = a9_6 - a9_5 * u5_6;
        const double t89 = 0.0 - a9_5 * u5_7;
        const double t90 = 0.0 - a9_5 * u5_8;
        const double a9_9 = block[117];
        const double t91 = a9_9 - a9_5 * u5_9;
        const double b9 = rhs[9];
        const double t92 = b9 - a9_5 * c5;
        // column 6: pivot row 6
        const double m6_93 = std::fabs(t73);
        ok &= m6_93 >= kMinPivot;
        ok &= m6_93 <= kLargest;
        ok &= std::fabs(t78) <= m6_93;
        ok &= std::fabs(t83) <= m6_93;
        ok &= std::fabs(t88) <= m6_93;
        const double inv6 = 1.0 / t73;
        const double u6_7 = t74 * inv6;
        const double u6_8 = t75 * inv6;
        const double u6_9 = t76 * inv6;
        const double c6 = t77 * inv6 + 0.0;
        const double t94 = t79 - t78 * u6_7;
        const double t95 = t80 - t78 * u6_8;
        const double t96 = t81 - t78 * u6_9;
        const double t97 = t82 - t78 * c6;
        const double t98 = t84 - t83 * u6_7;
        const double t99 = t85 - t83 * u6_8;
        const double t100 = t86 - t83 * u6_9;
        const double t101 = t87 - t83 * c6;
        const double t102 = t89 - t88 * u6_7;
        const double t103 = t90 - t88 * u6_8;
        const double t104 = t91 - t88 * u6_9;
        const double t105 = t92 - t88 * c6;
        // column 7: pivot row 7
        const double m7_106 = std::fabs(t94);
        ok &= m7_106 >= kMinPivot;
        ok &= m7_106 <= kLargest;
        ok &= std::fabs(t98) <= m7_106;
        ok &= std::fabs(t102) <= m7_106;
        const double inv7 = 1.0 / t94;
        const double u7_8 = t95 * inv7;
        const double u7_9 = t96 * inv7;
        const double c7 = t97 * inv7 + 0.0;
        const double t107 = t99 - t98 * u7_8;
        const double t108 = t100 - t98 * u7_9;
        const double t109 = t101 - t98 * c7;
        const double t110 = t103 - t102 * u7_8;
        const double t111 = t104 - t102 * u7_9;
        const double t112 = t105 - t102 * c7;
        // column 8: pivot row 8
        const double m8_113 = std::fabs(t107);
        ok &= m8_113 >= kMinPivot;
        ok &= m8_113 <= kLargest;
        ok &= std::fabs(t110) <= m8_113;
        const double inv8 = 1.0 / t107;
        const double u8_9 = t108 * inv8;
        const double c8 = t109 * inv8 + 0.0;
        const double t114 = t111 - t110 * u8_9;
        const double t115 = t112 - t110 * c8;
        // column 9: pivot row 9
        const double m9_116 = std::fabs(t114);
        ok &= m9_116 >= kMinPivot;
        ok &= m9_116 <= kLargest;
        const double inv9 = 1.0 / t114;
        const double c9 = t115 * inv9;
        const double x9 = c9;
        const double x8 = c8 - u8_9 * x9;
        const double t117 = c7 - u7_9 * x9;
        const double x7 = t117 - u7_8 * x8;
        const double t118 = c6 - u6_9 * x9;
        const double t119 = t118 - u6_8 * x8;
        const double x6 = t119 - u6_7 * x7;
        const double t120 = c5 - u5_9 * x9;
        const double t121 = t120 - u5_8 * x8;
        const double t122 = t121 - u5_7 * x7;
        const double x5 = t122 - u5_6 * x6;
        // No x9 term is needed: in this branch neither row 4 nor the pivot rows above it have an
        // entry in column 9.
        const double t123 = c4 - u4_8 * x8;
        const double t124 = t123 - u4_7 * x7;
        const double t125 = t124 - u4_6 * x6;
        const double x4 = t125 - u4_5 * x5;
        const double t126 = c3 - u3_5 * x5;
        const double x3 = t126 - u3_4 * x4;
        const double t127 = c2 - u2_5 * x5;
        const double t128 = t127 - u2_4 * x4;
        const double x2 = t128 - u2_3 * x3;
        const double t129 = c1 - u1_5 * x5;
        const double t130 = t129 - u1_4 * x4;
        const double t131 = t130 - u1_3 * x3;
        const double x1 = t131 - u1_2 * x2;
        // Row 0 was scaled with the single value u0_8, so x0 depends on x8 alone. The same line
        // closes each branch of this function, as they all share column 0.
        const double t132 = c0 - u0_8 * x8;
        const double x0 = t132;
        ok &= std::isfinite(x0);
        ok &= std::isfinite(x1);
        ok &= std::isfinite(x2);
        ok &= std::isfinite(x3);
        ok &= std::isfinite(x4);
        ok &= std::isfinite(x5);
        ok &= std::isfinite(x6);
        ok &= std::isfinite(x7);
        ok &= std::isfinite(x8);
        ok &= std::isfinite(x9);
        // A false result leaves solution as it was, also when just one unknown overflowed.
        if (!ok) return false;
        solution[0] = x0;
        solution[1] = x1;
        solution[2] = x2;
        solution[3] = x3;
        solution[4] = x4;
        solution[5] = x5;
        solution[6] = x6;
        solution[7] = x7;
        solution[8] = x8;
        solution[9] = x9;
        return true;
    }
    // Row 3 becomes the pivot and row 2 moves to place 3. The five remaining sequences all start
    // this way, and the next two columns are the same for them.
    if (row2_25 == 3) {
        const double inv2 = 1.0 / t9;
        const double u2_3 = t10 * inv2;
        const double u2_4 = t11 * inv2;
        const double u2_5 = t12 * inv2;
        const double c2 = t13 * inv2 + 0.0;
        // Row 2 comes first in the updates since it now stands in place 3, ahead of rows 4 and 5.
        // Its old value t4 is the factor, and |t4| < |t9| holds because place 3 won by a strict
        // comparison.
        const double t133 = t5 - t4 * u2_3;
        const double t134 = t6 - t4 * u2_4;
        const double t135 = t7 - t4 * u2_5;
        const double t136 = t8 - t4 * c2;
        const double t137 = t15 - t14 * u2_3;
        const double t138 = t16 - t14 * u2_4;
        const double t139 = t17 - t14 * u2_5;
        const double t140 = t18 - t14 * c2;
        const double t141 = t20 - t19 * u2_3;
        const double t142 = t21 - t19 * u2_4;
        const double t143 = t22 - t19 * u2_5;
        const double t144 = t23 - t19 * c2;
        // column 3: pivot row 5
        const double m3_145 = std::fabs(t141);
        ok &= m3_145 >= kMinPivot;
        ok &= m3_145 <= kLargest;
        ok &= std::fabs(t133) < m3_145;
        ok &= std::fabs(t137) < m3_145;
        const double inv3 = 1.0 / t141;
        const double u3_4 = t142 * inv3;
        const double u3_5 = t143 * inv3;
        // Row 5 has entries in columns 6, 7 and 9, so the scaled row of column 3 reaches to the
        // end. In the branch without swaps it stopped at column 5, which is why x3 needs more
        // terms here.
        const double a5_6 = block[66];
        const double u3_6 = a5_6 * inv3;
        const double a5_7 = block[67];
        const double u3_7 = a5_7 * inv3;
        const double a5_9 = block[69];
        const double u3_9 = a5_9 * inv3;
        const double c3 = t144 * inv3 + 0.0;
        const double t146 = t138 - t137 * u3_4;
        const double t147 = t139 - t137 * u3_5;
        const double a4_6 = block[54];
        const double t148 = a4_6 - t137 * u3_6;
        const double a4_7 = block[55];
        const double t149 = a4_7 - t137 * u3_7;
        const double t150 = 0.0 - t137 * u3_9;
        const double t151 = t140 - t137 * c3;
        // Row 4 stores no column 9 entry and gets one from row 5. It becomes u4_9 below, a term
        // that the branch without swaps does not have.
        const double t152 = t134 - t133 * u3_4;
        const double t153 = t135 - t133 * u3_5;
        const double t154 = 0.0 - t133 * u3_6;
        const double t155 = 0.0 - t133 * u3_7;
        const double t156 = 0.0 - t133 * u3_9;
        const double t157 = t136 - t133 * c3;
        // column 4: pivot row 4
        const double m4_158 = std::fabs(t146);
        ok &= m4_158 >= kMinPivot;
        ok &= m4_158 <= kLargest;
        ok &= std::fabs(t152) <= m4_158;
        const double a6_4 = block[76];
        ok &= std::fabs(a6_4) <= m4_158;
        const double a7_4 = block[88];
        ok &= std::fabs(a7_4) <= m4_158;
        const double a8_4 = block[100];
        ok &= std::fabs(a8_4) <= m4_158;
        const double inv4 = 1.0 / t146;
        const double u4_5 = t147 * inv4;
        const double u4_6 = t148 * inv4;
        const double u4_7 = t149 * inv4;
        const double a4_8 = block[56];
        const double u4_8 = a4_8 * inv4;
        const double u4_9 = t150 * inv4;
        const double c4 = t151 * inv4 + 0.0;
        const double t159 = t153 - t152 * u4_5;
        const double t160 = t154 - t152 * u4_6;
        const double t161 = t155 - t152 * u4_7;
        // Column 8 reaches row 2 through row 4, the last column it was missing. Row 2, stored with
        // three entries, is now full in columns 5 to 9 and can compete with rows 6 to 9.
        const double t162 = 0.0 - t152 * u4_8;
        const double t163 = t156 - t152 * u4_9;
        const double t164 = t157 - t152 * c4;
        const double a6_5 = block[77];
        const double t165 = a6_5 - a6_4 * u4_5;
        const double a6_6 = block[78];
        const double t166 = a6_6 - a6_4 * u4_6;
        const double a6_7 = block[79];
        const double t167 = a6_7 - a6_4 * u4_7;
        const double t168 = 0.0 - a6_4 * u4_8;
        const double a6_9 = block[81];
        const double t169 = a6_9 - a6_4 * u4_9;
        const double b6 = rhs[6];
        const double t170 = b6 - a6_4 * c4;
        const double a7_5 = block[89];
        const double t171 = a7_5 - a7_4 * u4_5;
        const double a7_6 = block[90];
        const double t172 = a7_6 - a7_4 * u4_6;
        const double a7_7 = block[91];
        const double t173 = a7_7 - a7_4 * u4_7;
        const double a7_8 = block[92];
        const double t174 = a7_8 - a7_4 * u4_8;
        const double t175 = 0.0 - a7_4 * u4_9;
        const double b7 = rhs[7];
        const double t176 = b7 - a7_4 * c4;
        const double t177 = 0.0 - a8_4 * u4_5;
        const double t178 = 0.0 - a8_4 * u4_6;
        const double a8_7 = block[103];
        const double t179 = a8_7 - a8_4 * u4_7;
        const double t180 = t1 - a8_4 * u4_8;
        const double t181 = 0.0 - a8_4 * u4_9;
        const double t182 = t2 - a8_4 * c4;
        // column 5: pivot row 5 6 7 9
        double m5_183 = std::fabs(t159);
        unsigned row5_184 = 5;
        const double v185 = std::fabs(t165);
        const bool g186 = v185 > m5_183;
        row5_184 = g186 ? 6u : row5_184;
        m5_183 = g186 ? v185 : m5_183;
        const double v187 = std::fabs(t171);
        const bool g188 = v187 > m5_183;
        row5_184 = g188 ? 7u : row5_184;
        m5_183 = g188 ? v187 : m5_183;
        const double v189 = std::fabs(t177);
        const bool g190 = v189 > m5_183;
        // Row 8 is compared even though no branch handles it. Leaving it out would let a smaller
        // pivot through, and the result would then differ from what partial pivoting gives.
        row5_184 = g190 ? 8u : row5_184;
        m5_183 = g190 ? v189 : m5_183;
        // a9_5 is read here and not in the branches since all of them use it, either as a factor
        // for row 9 or as the pivot itself.
        const double a9_5 = block[113];
        const double v191 = std::fabs(a9_5);
        const bool g192 = v191 > m5_183;
        row5_184 = g192 ? 9u : row5_184;
        m5_183 = g192 ? v191 : m5_183;
        ok &= m5_183 >= kMinPivot;
        ok &= m5_183 <= kLargest;
        // Row 2 won and is already in place 5, so no swap is needed. Rows 6 to 9 follow in their
        // own order, and columns 6 to 9 then run without swaps.
        if (row5_184 == 5) {
            const double inv5 = 1.0 / t159;
            const double u5_6 = t160 * inv5;
            const double u5_7 = t161 * inv5;
            const double u5_8 = t162 * inv5;
            const double u5_9 = t163 * inv5;
            const double c5 = t164 * inv5 + 0.0;
            const double t193 = t166 - t165 * u5_6;
            const double t194 = t167 - t165 * u5_7;
            const double t195 = t168 - t165 * u5_8;
            const double t196 = t169 - t165 * u5_9;
            const double t197 = t170 - t165 * c5;
            const double t198 = t172 - t171 * u5_6;
            const double t199 = t173 - t171 * u5_7;
            const double t200 = t174 - t171 * u5_8;
            const double t201 = t175 - t171 * u5_9;
            const double t202 = t176 - t171 * c5;
            const double t203 = t178 - t177 * u5_6;
            const double t204 = t179 - t177 * u5_7;
            const double t205 = t180 - t177 * u5_8;
            const double t206 = t181 - t177 * u5_9;
            const double t207 = t182 - t177 * c5;
            const double a9_6 = block[114];
            const double t208 = a9_6 - a9_5 * u5_6;
            const double t209 = 0.0 - a9_5 * u5_7;
            const double t210 = 0.0 - a9_5 * u5_8;
            const double a9_9 = block[117];
            const double t211 = a9_9 - a9_5 * u5_9;
            const double b9 = rhs[9];
            const double t212 = b9 - a9_5 * c5;
            // column 6: pivot row 6
            const double m6_213 = std::fabs(t193);
            ok &= m6_213 >= kMinPivot;
            ok &= m6_213 <= kLargest;
            ok &= std::fabs(t198) <= m6_213;
            ok &= std::fabs(t203) <= m6_213;
            ok &= std::fabs(t208) <= m6_213;
            const double inv6 = 1.0 / t193;
            const double u6_7 = t194 * inv6;
            const double u6_8 = t195 * inv6;
            const double u6_9 = t196 * inv6;
            const double c6 = t197 * inv6 + 0.0;
            const double t214 = t199 - t198 * u6_7;
            const double t215 = t200 - t198 * u6_8;
            const double t216 = t201 - t198 * u6_9;
            const double t217 = t202 - t198 * c6;
            const double t218 = t204 - t203 * u6_7;
            const double t219 = t205 - t203 * u6_8;
            const double t220 = t206 - t203 * u6_9;
            const double t221 = t207 - t203 * c6;
            const double t222 = t209 - t208 * u6_7;
            const double t223 = t210 - t208 * u6_8;
            const double t224 = t211 - t208 * u6_9;
            const double t225 = t212 - t208 * c6;
            // column 7: pivot row 7
            const double m7_226 = std::fabs(t214);
            ok &= m7_226 >= kMinPivot;
            ok &= m7_226 <= kLargest;
            ok &= std::fabs(t218) <= m7_226;
            ok &= std::fabs(t222) <= m7_226;
            const double inv7 = 1.0 / t214;
            const double u7_8 = t215 * inv7;
            const double u7_9 = t216 * inv7;
            const double c7 = t217 * inv7 + 0.0;
            const double t227 = t219 - t218 * u7_8;
            const double t228 = t220 - t218 * u7_9;
            const double t229 = t221 - t218 * c7;
            const double t230 = t223 - t222 * u7_8;
            const double t231 = t224 - t222 * u7_9;
            const double t232 = t225 - t222 * c7;
            // column 8: pivot row 8
            const double m8_233 = std::fabs(t227);
            ok &= m8_233 >= kMinPivot;
            ok &= m8_233 <= kLargest;
            ok &= std::fabs(t230) <= m8_233;
            const double inv8 = 1.0 / t227;
            const double u8_9 = t228 * inv8;
            const double c8 = t229 * inv8 + 0.0;
            const double t234 = t231 - t230 * u8_9;
            const double t235 = t232 - t230 * c8;
            // column 9: pivot row 9
            const double m9_236 = std::fabs(t234);
            ok &= m9_236 >= kMinPivot;
            ok &= m9_236 <= kLargest;
            const double inv9 = 1.0 / t234;
            const double c9 = t235 * inv9;
            const double x9 = c9;
            const double x8 = c8 - u8_9 * x9;
            const double t237 = c7 - u7_9 * x9;
            const double x7 = t237 - u7_8 * x8;
            const double t238 = c6 - u6_9 * x9;
            const double t239 = t238 - u6_8 * x8;
            const double x6 = t239 - u6_7 * x7;
            const double t240 = c5 - u5_9 * x9;
            const double t241 = t240 - u5_8 * x8;
            const double t242 = t241 - u5_7 * x7;
            const double x5 = t242 - u5_6 * x6;
            const double t243 = c4 - u4_9 * x9;
            const double t244 = t243 - u4_8 * x8;
            const double t245 = t244 - u4_7 * x7;
            const double t246 = t245 - u4_6 * x6;
            const double x4 = t246 - u4_5 * x5;
            // The longer sum for x3 follows from row 5 as pivot of column 3: x9, x7 and x6 enter
            // directly. x8 is missing because row 5 has no entry in column 8.
            const double t247 = c3 - u3_9 * x9;
            const double t248 = t247 - u3_7 * x7;
            const double t249 = t248 - u3_6 * x6;
            const double t250 = t249 - u3_5 * x5;
            const double x3 = t250 - u3_4 * x4;
            const double t251 = c2 - u2_5 * x5;
            const double t252 = t251 - u2_4 * x4;
            const double x2 = t252 - u2_3 * x3;
            const double t253 = c1 - u1_5 * x5;
            const double t254 = t253 - u1_4 * x4;
            const double t255 = t254 - u1_3 * x3;
            const double x1 = t255 - u1_2 * x2;
            const double t256 = c0 - u0_8 * x8;
            const double x0 = t256;
            ok &= std::isfinite(x0);
            ok &= std::isfinite(x1);
            ok &= std::isfinite(x2);
            ok &= std::isfinite(x3);
            ok &= std::isfinite(x4);
            ok &= std::isfinite(x5);
            ok &= std::isfinite(x6);
            ok &= std::isfinite(x7);
            ok &= std::isfinite(x8);
            ok &= std::isfinite(x9);
            // The checks of the shared columns 0 to 4 are also in ok, so a wrong pivot there stops
            // each branch at its own final test.
            if (!ok) return false;
            solution[0] = x0;
            solution[1] = x1;
            solution[2] = x2;
            solution[3] = x3;
            solution[4] = x4;
            solution[5] = x5;
            solution[6] = x6;
            solution[7] = x7;
            solution[8] = x8;
            solution[9] = x9;
            return true;
        }
        // Row 6 won, and row 2 moves from place 5 to place 6. Row 2 is therefore updated first,
        // with t159 as its factor, ahead of rows 7, 8 and 9.
        if (row5_184 == 6) {
            const double inv5 = 1.0 / t165;
            const double u5_6 = t166 * inv5;
            const double u5_7 = t167 * inv5;
            const double u5_8 = t168 * inv5;
            const double u5_9 = t169 * inv5;
            const double c5 = t170 * inv5 + 0.0;
            const double t257 = t160 - t159 * u5_6;
            const double t258 = t161 - t159 * u5_7;
            const double t259 = t162 - t159 * u5_8;
            const double t260 = t163 - t159 * u5_9;
            const double t261 = t164 - t159 * c5;
            const double t262 = t172 - t171 * u5_6;
            const double t263 = t173 - t171 * u5_7;
            const double t264 = t174 - t171 * u5_8;
            const double t265 = t175 - t171 * u5_9;
            const double t266 = t176 - t171 * c5;
            const double t267 = t178 - t177 * u5_6;
            const double t268 = t179 - t177 * u5_7;
            const double t269 = t180 - t177 * u5_8;
            const double t270 = t181 - t177 * u5_9;
            const double t271 = t182 - t177 * c5;
            const double a9_6 = block[114];
            const double t272 = a9_6 - a9_5 * u5_6;
            const double t273 = 0.0 - a9_5 * u5_7;
            const double t274 = 0.0 - a9_5 * u5_8;
            const double a9_9 = block[117];
            const double t275 = a9_9 - a9_5 * u5_9;
            const double b9 = rhs[9];
            const double t276 = b9 - a9_5 * c5;
            // column 6: pivot row 6 9
            double m6_277 = std::fabs(t257);
            unsigned row6_278 = 6;
            const double v279 = std::fabs(t262);
            const bool g280 = v279 > m6_277;
            row6_278 = g280 ? 7u : row6_278;
            m6_277 = g280 ? v279 : m6_277;
            const double v281 = std::fabs(t267);
            const bool g282 = v281 > m6_277;
            row6_278 = g282 ? 8u : row6_278;
            m6_277 = g282 ? v281 : m6_277;
            const double v283 = std::fabs(t272);
            const bool g284 = v283 > m6_277;
            // Row 9 must beat the largest of the three before it strictly. With sizes 4, 1, 2 and
            // 4 place 6 keeps the pivot, and with 4, 1, 2 and 4.5 place 9 takes it.
            row6_278 = g284 ? 9u : row6_278;
            m6_277 = g284 ? v283 : m6_277;
            ok &= m6_277 >= kMinPivot;
            ok &= m6_277 <= kLargest;
            // Row 2 is the pivot of column 6 without a swap. Rows 7, 8 and 9 are left in their own
            // places and are used in that order.
            if (row6_278 == 6) {
                const double inv6 = 1.0 / t257;
                const double u6_7 = t258 * inv6;
                const double u6_8 = t259 * inv6;
                const double u6_9 = t260 * inv6;
                const double c6 = t261 * inv6 + 0.0;
                const double t285 = t263 - t262 * u6_7;
                const double t286 = t264 - t262 * u6_8;
                const double t287 = t265 - t262 * u6_9;
                const double t288 = t266 - t262 * c6;
                const double t289 = t268 - t267 * u6_7;
                const double t290 = t269 - t267 * u6_8;
                const double t291 = t270 - t267 * u6_9;
                const double t292 = t271 - t267 * c6;
                const double t293 = t273 - t272 * u6_7;
                const double t294 = t274 - t272 * u6_8;
                const double t295 = t275 - t272 * u6_9;
                const double t296 = t276 - t272 * c6;
                // column 7: pivot row 7
                const double m7_297 = std::fabs(t285);
                ok &= m7_297 >= kMinPivot;
                ok &= m7_297 <= kLargest;
                ok &= std::fabs(t289) <= m7_297;
                ok &= std::fabs(t293) <= m7_297;
                const double inv7 = 1.0 / t285;
                const double u7_8 = t286 * inv7;
                const double u7_9 = t287 * inv7;
                const double c7 = t288 * inv7 + 0.0;
                const double t298 = t290 - t289 * u7_8;
                const double t299 = t291 - t289 * u7_9;
                const double t300 = t292 - t289 * c7;
                const double t301 = t294 - t293 * u7_8;
                const double t302 = t295 - t293 * u7_9;
                const double t303 = t296 - t293 * c7;
                // column 8: pivot row 8
                const double m8_304 = std::fabs(t298);
                ok &= m8_304 >= kMinPivot;
                ok &= m8_304 <= kLargest;
                ok &= std::fabs(t301) <= m8_304;
                const double inv8 = 1.0 / t298;
                const double u8_9 = t299 * inv8;
                const double c8 = t300 * inv8 + 0.0;
                const double t305 = t302 - t301 * u8_9;
                const double t306 = t303 - t301 * c8;
                // column 9: pivot row 9
                const double m9_307 = std::fabs(t305);
                ok &= m9_307 >= kMinPivot;
                ok &= m9_307 <= kLargest;
                const double inv9 = 1.0 / t305;
                const double c9 = t306 * inv9;
                const double x9 = c9;
                const double x8 = c8 - u8_9 * x9;
                const double t308 = c7 - u7_9 * x9;
                const double x7 = t308 - u7_8 * x8;
                const double t309 = c6 - u6_9 * x9;
                const double t310 = t309 - u6_8 * x8;
                const double x6 = t310 - u6_7 * x7;
                // The pivot row of column 5 was row 6, full from column 6 to column 9 after the
                // earlier updates, so x5 takes all four later unknowns.
                const double t311 = c5 - u5_9 * x9;
                const double t312 = t311 - u5_8 * x8;
                const double t313 = t312 - u5_7 * x7;
                const double x5 = t313 - u5_6 * x6;
                const double t314 = c4 - u4_9 * x9;
                const double t315 = t314 - u4_8 * x8;
                const double t316 = t315 - u4_7 * x7;
                const double t317 = t316 - u4_6 * x6;
                const double x4 = t317 - u4_5 * x5;
                const double t318 = c3 - u3_9 * x9;
                const double t319 = t318 - u3_7 * x7;
                const double t320 = t319 - u3_6 * x6;
                const double t321 = t320 - u3_5 * x5;
                const double x3 = t321 - u3_4 * x4;
                const double t322 = c2 - u2_5 * x5;
                const double t323 = t322 - u2_4 * x4;
                const double x2 = t323 - u2_3 * x3;
                const double t324 = c1 - u1_5 * x5;
                const double t325 = t324 - u1_4 * x4;
                const double t326 = t325 - u1_3 * x3;
                const double x1 = t326 - u1_2 * x2;
                const double t327 = c0 - u0_8 * x8;
                const double x0 = t327;
                ok &= std::isfinite(x0);
                ok &= std::isfinite(x1);
                ok &= std::isfinite(x2);
                ok &= std::isfinite(x3);
                ok &= std::isfinite(x4);
                ok &= std::isfinite(x5);
                ok &= std::isfinite(x6);
                ok &= std::isfinite(x7);
                ok &= std::isfinite(x8);
                ok &= std::isfinite(x9);
                // Searching twice does not weaken this test: the range of both winners is in ok as
                // well as the fixed comparisons.
                if (!ok) return false;
                solution[0] = x0;
                solution[1] = x1;
                solution[2] = x2;
                solution[3] = x3;
                solution[4] = x4;
                solution[5] = x5;
                solution[6] = x6;
                solution[7] = x7;
                solution[8] = x8;
                solution[9] = x9;
                return true;
            }
            // Row 9 is the pivot of column 6, and row 2 moves from place 6 to place 9. Rows 7 and
            // 8 are updated first and row 2 last, which is why its values t336 to t339 come at the
            // end of the group.
            if (row6_278 == 9) {
                const double inv6 = 1.0 / t272;
                const double u6_7 = t273 * inv6;
                const double u6_8 = t274 * inv6;
                const double u6_9 = t275 * inv6;
                const double c6 = t276 * inv6 + 0.0;
                const double t328 = t263 - t262 * u6_7;
                const double t329 = t264 - t262 * u6_8;
                const double t330 = t265 - t262 * u6_9;
                const double t331 = t266 - t262 * c6;
                const double t332 = t268 - t267 * u6_7;
                const double t333 = t269 - t267 * u6_8;
                const double t334 = t270 - t267 * u6_9;
                const double t335 = t271 - t267 * c6;
                const double t336 = t258 - t257 * u6_7;
                const double t337 = t259 - t257 * u6_8;
                const double t338 = t260 - t257 * u6_9;
                const double t339 = t261 - t257 * c6;
                // column 7: pivot row 7
                const double m7_340 = std::fabs(t328);
                ok &= m7_340 >= kMinPivot;
                ok &= m7_340 <= kLargest;
                ok &= std::fabs(t332) <= m7_340;
                ok &= std::fabs(t336) <= m7_340;
                const double inv7 = 1.0 / t328;
                const double u7_8 = t329 * inv7;
                const double u7_9 = t330 * inv7;
                const double c7 = t331 * inv7 + 0.0;
                const double t341 = t333 - t332 * u7_8;
                const double t342 = t334 - t332 * u7_9;
                const double t343 = t335 - t332 * c7;
                const double t344 = t337 - t336 * u7_8;
                const double t345 = t338 - t336 * u7_9;
                const double t346 = t339 - t336 * c7;
                // column 8: pivot row 8
                const double m8_347 = std::fabs(t341);
                ok &= m8_347 >= kMinPivot;
                ok &= m8_347 <= kLargest;
                ok &= std::fabs(t344) <= m8_347;
                const double inv8 = 1.0 / t341;
                const double u8_9 = t342 * inv8;
                const double c8 = t343 * inv8 + 0.0;
                const double t348 = t345 - t344 * u8_9;
                const double t349 = t346 - t344 * c8;
                // column 9: pivot row 9
                const double m9_350 = std::fabs(t348);
                ok &= m9_350 >= kMinPivot;
                ok &= m9_350 <= kLargest;
                const double inv9 = 1.0 / t348;
                const double c9 = t349 * inv9;
                const double x9 = c9;
                const double x8 = c8 - u8_9 * x9;
                const double t351 = c7 - u7_9 * x9;
                const double x7 = t351 - u7_8 * x8;
                const double t352 = c6 - u6_9 * x9;
                const double t353 = t352 - u6_8 * x8;
                // c6 and the u6 values come from row 9 in this branch. The form of the sum is the
                // same as in the sibling, for both rows are full in columns 7 to 9 by then.
                const double x6 = t353 - u6_7 * x7;
                const double t354 = c5 - u5_9 * x9;
                const double t355 = t354 - u5_8 * x8;
                const double t356 = t355 - u5_7 * x7;
                const double x5 = t356 - u5_6 * x6;
                const double t357 = c4 - u4_9 * x9;
                const double t358 = t357 - u4_8 * x8;
                const double t359 = t358 - u4_7 * x7;
                const double t360 = t359 - u4_6 * x6;
                const double x4 = t360 - u4_5 * x5;
                const double t361 = c3 - u3_9 * x9;
                const double t362 = t361 - u3_7 * x7;
                const double t363 = t362 - u3_6 * x6;
                const double t364 = t363 - u3_5 * x5;
                const double x3 = t364 - u3_4 * x4;
                const double t365 = c2 - u2_5 * x5;
                const double t366 = t365 - u2_4 * x4;
                const double x2 = t366 - u2_3 * x3;
                const double t367 = c1 - u1_5 * x5;
                const double t368 = t367 - u1_4 * x4;
                const double t369 = t368 - u1_3 * x3;
                const double x1 = t369 - u1_2 * x2;
                const double t370 = c0 - u0_8 * x8;
                const double x0 = t370;
                ok &= std::isfinite(x0);
                ok &= std::isfinite(x1);
                ok &= std::isfinite(x2);
                ok &= std::isfinite(x3);
                ok &= std::isfinite(x4);
                ok &= std::isfinite(x5);
                ok &= std::isfinite(x6);
                ok &= std::isfinite(x7);
                ok &= std::isfinite(x8);
                ok &= std::isfinite(x9);
                // The unknowns are written in the order of the variables whichever rows served as
                // pivots, so the caller cannot tell from solution which sequence was used.
                if (!ok) return false;
                solution[0] = x0;
                solution[1] = x1;
                solution[2] = x2;
                solution[3] = x3;
                solution[4] = x4;
                solution[5] = x5;
                solution[6] = x6;
                solution[7] = x7;
                solution[8] = x8;
                solution[9] = x9;
                return true;
            }
            // Reached when row 7 or row 8 won column 6, for which no sequence is planned. It
            // returns before any write to solution.
            return false;
        }
        // Row 7 won column 5, and row 2 moves to place 7. Row 6 stays in place 6 and so comes
        // first in the updates, followed by row 2, row 8 and row 9.
        if (row5_184 == 7) {
            const double inv5 = 1.0 / t171;
            const double u5_6 = t172 * inv5;
            const double u5_7 = t173 * inv5;
            const double u5_8 = t174 * inv5;
            const double u5_9 = t175 * inv5;
            const double c5 = t176 * inv5 + 0.0;
            const double t371 = t166 - t165 * u5_6;
            const double t372 = t167 - t165 * u5_7;
            const double t373 = t168 - t165 * u5_8;
            const double t374 = t169 - t165 * u5_9;
            const double t375 = t170 - t165 * c5;
            const double t376 = t160 - t159 * u5_6;
            const double t377 = t161 - t159 * u5_7;
            const double t378 = t162 - t159 * u5_8;
            const double t379 = t163 - t159 * u5_9;
            const double t380 = t164 - t159 * c5;
            const double t381 = t178 - t177 * u5_6;
            const double t382 = t179 - t177 * u5_7;
            const double t383 = t180 - t177 * u5_8;
            const double t384 = t181 - t177 * u5_9;
            const double t385 = t182 - t177 * c5;
            const double a9_6 = block[114];
            const double t386 = a9_6 - a9_5 * u5_6;
            const double t387 = 0.0 - a9_5 * u5_7;
            const double t388 = 0.0 - a9_5 * u5_8;
            const double a9_9 = block[117];
            const double t389 = a9_9 - a9_5 * u5_9;
            const double b9 = rhs[9];
            const double t390 = b9 - a9_5 * c5;
            // column 6: pivot row 6
            const double m6_391 = std::fabs(t371);
            ok &= m6_391 >= kMinPivot;
            ok &= m6_391 <= kLargest;
            ok &= std::fabs(t376) <= m6_391;
            ok &= std::fabs(t381) <= m6_391;
            ok &= std::fabs(t386) <= m6_391;
            const double inv6 = 1.0 / t371;
            const double u6_7 = t372 * inv6;
            const double u6_8 = t373 * inv6;
            const double u6_9 = t374 * inv6;
            const double c6 = t375 * inv6 + 0.0;
            const double t392 = t377 - t376 * u6_7;
            const double t393 = t378 - t376 * u6_8;
            const double t394 = t379 - t376 * u6_9;
            const double t395 = t380 - t376 * c6;
            const double t396 = t382 - t381 * u6_7;
            const double t397 = t383 - t381 * u6_8;
            const double t398 = t384 - t381 * u6_9;
            const double t399 = t385 - t381 * c6;
            const double t400 = t387 - t386 * u6_7;
            const double t401 = t388 - t386 * u6_8;
            const double t402 = t389 - t386 * u6_9;
            const double t403 = t390 - t386 * c6;
            // column 7: pivot row 9
            const double m7_404 = std::fabs(t400);
            ok &= m7_404 >= kMinPivot;
            ok &= m7_404 <= kLargest;
            ok &= std::fabs(t392) < m7_404;
            ok &= std::fabs(t396) < m7_404;
            const double inv7 = 1.0 / t400;
            const double u7_8 = t401 * inv7;
            const double u7_9 = t402 * inv7;
            const double c7 = t403 * inv7 + 0.0;
            const double t405 = t397 - t396 * u7_8;
            const double t406 = t398 - t396 * u7_9;
            const double t407 = t399 - t396 * c7;
            // Row 2 is now the last row in line, so its column 8 entry is worked out after that of
            // row 8 and acts as the rival in the next test.
            const double t408 = t393 - t392 * u7_8;
            const double t409 = t394 - t392 * u7_9;
            const double t410 = t395 - t392 * c7;
            // column 8: pivot row 8
            const double m8_411 = std::fabs(t405);
            ok &= m8_411 >= kMinPivot;
            ok &= m8_411 <= kLargest;
            ok &= std::fabs(t408) <= m8_411;
            const double inv8 = 1.0 / t405;
            const double u8_9 = t406 * inv8;
            const double c8 = t407 * inv8 + 0.0;
            const double t412 = t409 - t408 * u8_9;
            const double t413 = t410 - t408 * c8;
            // column 9: pivot row 9
            const double m9_414 = std::fabs(t412);
            ok &= m9_414 >= kMinPivot;
            ok &= m9_414 <= kLargest;
            const double inv9 = 1.0 / t412;
            const double c9 = t413 * inv9;
            const double x9 = c9;
            const double x8 = c8 - u8_9 * x9;
            const double t415 = c7 - u7_9 * x9;
            const double x7 = t415 - u7_8 * x8;
            // Here the row behind x6 is row 6 itself, and the row behind x7 is row 9. The unknown
            // is tied to the column and not to the row that served as its pivot.
            const double t416 = c6 - u6_9 * x9;
            const double t417 = t416 - u6_8 * x8;
            const double x6 = t417 - u6_7 * x7;
            const double t418 = c5 - u5_9 * x9;
            const double t419 = t418 - u5_8 * x8;
            const double t420 = t419 - u5_7 * x7;
            const double x5 = t420 - u5_6 * x6;
            const double t421 = c4 - u4_9 * x9;
            const double t422 = t421 - u4_8 * x8;
            const double t423 = t422 - u4_7 * x7;
            const double t424 = t423 - u4_6 * x6;
            const double x4 = t424 - u4_5 * x5;
            const double t425 = c3 - u3_9 * x9;
            const double t426 = t425 - u3_7 * x7;
            const double t427 = t426 - u3_6 * x6;
            const double t428 = t427 - u3_5 * x5;
            const double x3 = t428 - u3_4 * x4;
            const double t429 = c2 - u2_5 * x5;
            const double t430 = t429 - u2_4 * x4;
            const double x2 = t430 - u2_3 * x3;
            const double t431 = c1 - u1_5 * x5;
            const double t432 = t431 - u1_4 * x4;
            const double t433 = t432 - u1_3 * x3;
            const double x1 = t433 - u1_2 * x2;
            const double t434 = c0 - u0_8 * x8;
            const double x0 = t434;
            ok &= std::isfinite(x0);
            ok &= std::isfinite(x1);
            ok &= std::isfinite(x2);
            ok &= std::isfinite(x3);
            ok &= std::isfinite(x4);
            ok &= std::isfinite(x5);
            ok &= std::isfinite(x6);
            ok &= std::isfinite(x7);
            ok &= std::isfinite(x8);
            ok &= std::isfinite(x9);
            // ok also holds the strict tests of column 7, so a tie there ends in false even if all
            // unknowns came out finite.
            if (!ok) return false;
            solution[0] = x0;
            solution[1] = x1;
            solution[2] = x2;
            solution[3] = x3;
            solution[4] = x4;
            solution[5] = x5;
            solution[6] = x6;
            solution[7] = x7;
            solution[8] = x8;
            solution[9] = x9;
            return true;
        }
        // Row 9 won column 5 with its stored value, because none of the earlier pivots reached
        // that row. Row 2 moves to place 9, and rows 6, 7 and 8 stay where they are.
        if (row5_184 == 9) {
            const double inv5 = 1.0 / a9_5;
            const double a9_6 = block[114];
            const double u5_6 = a9_6 * inv5;
            const double a9_9 = block[117];
            const double u5_9 = a9_9 * inv5;
            const double b9 = rhs[9];
            const double c5 = b9 * inv5 + 0.0;
            // The scaled row 9 has entries in columns 6 and 9 only, so the other rows change in
            // these two columns and on the right side. Their values in columns 7 and 8 stay valid
            // from column 4.
            const double t435 = t166 - t165 * u5_6;
            const double t436 = t169 - t165 * u5_9;
            const double t437 = t170 - t165 * c5;
            const double t438 = t172 - t171 * u5_6;
            const double t439 = t175 - t171 * u5_9;
            const double t440 = t176 - t171 * c5;
            const double t441 = t178 - t177 * u5_6;
            const double t442 = t181 - t177 * u5_9;
            const double t443 = t182 - t177 * c5;
            const double t444 = t160 - t159 * u5_6;
            const double t445 = t163 - t159 * u5_9;
            const double t446 = t164 - t159 * c5;
            // column 6: pivot row 6
            const double m6_447 = std::fabs(t435);
            ok &= m6_447 >= kMinPivot;
            ok &= m6_447 <= kLargest;
            ok &= std::fabs(t438) <= m6_447;
            ok &= std::fabs(t441) <= m6_447;
            ok &= std::fabs(t444) <= m6_447;
            const double inv6 = 1.0 / t435;
            // t167 and t168 are taken over from column 4, since row 9 has nothing in columns 7 and
            // 8 that could have changed them. The lines for rows 7, 8 and 2 below reuse their
            // older values in the same way.
            const double u6_7 = t167 * inv6;
            const double u6_8 = t168 * inv6;
            const double u6_9 = t436 * inv6;
            const double c6 = t437 * inv6 + 0.0;
            const double t448 = t173 - t438 * u6_7;
            const double t449 = t174 - t438 * u6_8;
            const double t450 = t439 - t438 * u6_9;
            const double t451 = t440 - t438 * c6;
            const double t452 = t179 - t441 * u6_7;
            const double t453 = t180 - t441 * u6_8;
            const double t454 = t442 - t441 * u6_9;
            const double t455 = t443 - t441 * c6;
            const double t456 = t161 - t444 * u6_7;
            const double t457 = t162 - t444 * u6_8;
            const double t458 = t445 - t444 * u6_9;
            const double t459 = t446 - t444 * c6;
            // column 7: pivot row 7
            const double m7_460 = std::fabs(t448);
            ok &= m7_460 >= kMinPivot;
            ok &= m7_460 <= kLargest;
            ok &= std::fabs(t452) <= m7_460;
            ok &= std::fabs(t456) <= m7_460;
            const double inv7 = 1.0 / t448;
            const double u7_8 = t449 * inv7;
            const double u7_9 = t450 * inv7;
            const double c7 = t451 * inv7 + 0.0;
            const double t461 = t453 - t452 * u7_8;
            const double t462 = t454 - t452 * u7_9;
            const double t463 = t455 - t452 * c7;
            const double t464 = t457 - t456 * u7_8;
            const double t465 = t458 - t456 * u7_9;
            const double t466 = t459 - t456 * c7;
            // column 8: pivot row 8
            const double m8_467 = std::fabs(t461);
            ok &= m8_467 >= kMinPivot;
            ok &= m8_467 <= kLargest;
            ok &= std::fabs(t464) <= m8_467;
            const double inv8 = 1.0 / t461;
            const double u8_9 = t462 * inv8;
            const double c8 = t463 * inv8 + 0.0;
            const double t468 = t465 - t464 * u8_9;
            const double t469 = t466 - t464 * c8;
            // column 9: pivot row 9
            const double m9_470 = std::fabs(t468);
            ok &= m9_470 >= kMinPivot;
            ok &= m9_470 <= kLargest;
            const double inv9 = 1.0 / t468;
            const double c9 = t469 * inv9;
            const double x9 = c9;
            const double x8 = c8 - u8_9 * x9;
            const double t471 = c7 - u7_9 * x9;
            const double x7 = t471 - u7_8 * x8;
            const double t472 = c6 - u6_9 * x9;
            const double t473 = t472 - u6_8 * x8;
            const double x6 = t473 - u6_7 * x7;
            // Two terms are enough: row 9 links x5 to x6 and x9 alone. The branches where another
            // row won need four.
            const double t474 = c5 - u5_9 * x9;
            const double x5 = t474 - u5_6 * x6;
            const double t475 = c4 - u4_9 * x9;
            const double t476 = t475 - u4_8 * x8;
            const double t477 = t476 - u4_7 * x7;
            const double t478 = t477 - u4_6 * x6;
            const double x4 = t478 - u4_5 * x5;
            const double t479 = c3 - u3_9 * x9;
            const double t480 = t479 - u3_7 * x7;
            const double t481 = t480 - u3_6 * x6;
            const double t482 = t481 - u3_5 * x5;
            const double x3 = t482 - u3_4 * x4;
            const double t483 = c2 - u2_5 * x5;
            const double t484 = t483 - u2_4 * x4;
            const double x2 = t484 - u2_3 * x3;
            const double t485 = c1 - u1_5 * x5;
            const double t486 = t485 - u1_4 * x4;
            const double t487 = t486 - u1_3 * x3;
            const double x1 = t487 - u1_2 * x2;
            const double t488 = c0 - u0_8 * x8;
            const double x0 = t488;
            ok &= std::isfinite(x0);
            ok &= std::isfinite(x1);
            ok &= std::isfinite(x2);
            ok &= std::isfinite(x3);
            ok &= std::isfinite(x4);
            ok &= std::isfinite(x5);
            ok &= std::isfinite(x6);
            ok &= std::isfinite(x7);
            ok &= std::isfinite(x8);
            ok &= std::isfinite(x9);
            // As in the other branches, nothing has been written to solution up to this line.
            if (!ok) return false;
            solution[0] = x0;
            solution[1] = x1;
            solution[2] = x2;
            solution[3] = x3;
            solution[4] = x4;
            solution[5] = x5;
            solution[6] = x6;
            solution[7] = x7;
            solution[8] = x8;
            solution[9] = x9;
            return true;
        }
        // Place 8 won column 5. No planned sequence uses row 8 there, so the call fails without a
        // result.
        return false;
    }
    // Place 4 or place 5 won column 2, which no sequence covers.
    return false;
}

// the stamps of the 11-variable circuit's devices, in their order
const std::uint32_t kLayout11[] = {
    11, 5, 0, 0,
    1, 1, 0, 1, 11, 0, 13, 1, 12, 0, 0, 0, 0, 0, 0, 0, 0, 144, 157, 145, 156, 0, 0, 0, 0, 0, 0, 0, 0,
    7, 0, 2, 0, 3, 26, 24, 27, 38, 36, 39, 2, 0, 3, 38, 36, 39, 170, 168, 171, 182, 180, 183, 146, 0, 147, 38, 36, 39,
    7, 0, 4, 2, 5, 52, 50, 53, 64, 62, 65, 28, 26, 29, 64, 62, 65, 196, 194, 197, 208, 206, 209, 172, 26, 173, 64, 62, 65,
    7, 0, 7, 6, 8, 91, 90, 92, 103, 102, 104, 79, 78, 80, 103, 102, 104, 235, 234, 236, 247, 246, 248, 223, 222, 224, 103, 102, 104,
    7, 0, 9, 7, 10, 117, 115, 118, 129, 127, 130, 93, 91, 94, 129, 127, 130, 261, 259, 262, 273, 271, 274, 237, 91, 238, 129, 127, 130,
};

// Adds the devices, each replaced by its tangent line, to the matrix and right side. m holds two
// 12 by 12 tables: indices below 144 are written, and the same entry 144 further on holds its
// starting value. The first device to touch an entry starts from the second table, and later ones
// add to what stands, so the order of the blocks is part of the result. A repeated call rebuilds
// the matrix entries it writes, but rhs is added to, so it has to be refilled before each call.
void stamp_11(const StampInputs& in, double* __restrict m, double* __restrict rhs) noexcept {
    {
        const double g = in.slot_conductance[1];
        // A plain conductance passes through zero, so it has no offset current and the right side
        // keeps its value. The lines have the same form as those of the curved devices.
        const double ieq = 0.0;
        // The conductance lies between variables 0 and 1: +g goes on the two diagonal entries 0
        // and 13, and -g on entries 1 and 12. All four are first touches and read from 144 places
        // further on.
        m[0] = m[144] + (g);
        m[13] = m[157] + (g);
        m[1] = m[145] + (-g);
        m[12] = m[156] + (-g);
        rhs[0] += -ieq;
        rhs[1] += ieq;
    }
    {
        const double vpk = in.vpk[0];
        const double vgk = in.vgk[0];
        const TriodeCurrents& t = in.currents[0];
        const double gp = t.dip_dvpk;
        const double gg = t.dip_dvgk;
        // Plate, grid and cathode of this triode are variables 2, 0 and 3. A row of these terms
        // sums to zero because the current depends on voltage differences: gp = 1 and gg = 2 put
        // 1, 2 and -3 into row 2, and the opposite signs into row 3, where the current comes out.
        m[26] = m[170] + (gp);
        m[24] = m[168] + (gg);
        m[27] = m[171] + (-(gp + gg));
        m[38] = m[182] + (-gp);
        m[36] = m[180] + (-gg);
        m[39] = m[183] + (gp + gg);
        // The part of the current that the tangent line leaves at zero voltage. With 2 mA, a plate
        // slope of 0.01 mA/V at 100 V and a grid slope of 2 mA/V at -1 V it is 2 - 1 + 2 = 3 mA.
        // It goes to the right side with opposite signs at the two ends.
        const double ieq = t.ip - gp * vpk - gg * vgk;
        rhs[2] += -ieq;
        rhs[3] += ieq;
        const double gk = t.dig_dvgk;
        // Entry 0 already holds the conductance added in the first block, so this line reads m[0]
        // and not m[144]; taking the starting value again would lose it. Entries 36 and 39 are
        // second touches for the same reason, while entry 3 is new and comes from 147.
        m[0] = m[0] + (gk);
        m[3] = m[147] + (-gk);
        m[36] = m[36] + (-gk);
        m[39] = m[39] + (gk);
        // The grid current is followed through vgk alone. kLayout11 also lists entry 2, the plate
        // column of the grid row, but no term is added there, and this function does not write it.
        const double ieq_grid = t.ig - gk * vgk;
        rhs[0] += -ieq_grid;
        rhs[3] += ieq_grid;
    }
    {
        const double vpk = in.vpk[1];
        const double vgk = in.vgk[1];
        const TriodeCurrents& t = in.currents[1];
        const double gp = t.dip_dvpk;
        const double gg = t.dip_dvgk;
        // This triode has its plate at variable 4, its grid at 2 and its cathode at 5. The grid is
        // the plate of the triode before it, so the two devices meet in row 2.
        m[52] = m[196] + (gp);
        m[50] = m[194] + (gg);
        m[53] = m[197] + (-(gp + gg));
        m[64] = m[208] + (-gp);
        m[62] = m[206] + (-gg);
        m[65] = m[209] + (gp + gg);
        const double ieq = t.ip - gp * vpk - gg * vgk;
        rhs[4] += -ieq;
        rhs[5] += ieq;
        const double gk = t.dig_dvgk;
        // m[26] carries the plate slope of the first triode by now. Moving this block ahead of the
        // first would make the first one overwrite the grid slope added here.
        m[26] = m[26] + (gk);
        m[29] = m[173] + (-gk);
        m[62] = m[62] + (-gk);
        m[65] = m[65] + (gk);
        const double ieq_grid = t.ig - gk * vgk;
        rhs[2] += -ieq_grid;
        rhs[5] += ieq_grid;
    }
    {
        const double vpk = in.vpk[2];
        const double vgk = in.vgk[2];
        const TriodeCurrents& t = in.currents[2];
        const double gp = t.dip_dvpk;
        const double gg = t.dip_dvgk;
        // Plate 7, grid 6 and cathode 8 are not touched by the earlier blocks, so all entries of
        // the plate current are first touches.
        m[91] = m[235] + (gp);
        m[90] = m[234] + (gg);
        m[92] = m[236] + (-(gp + gg));
        m[103] = m[247] + (-gp);
        m[102] = m[246] + (-gg);
        m[104] = m[248] + (gp + gg);
        const double ieq = t.ip - gp * vpk - gg * vgk;
        rhs[7] += -ieq;
        rhs[8] += ieq;
        const double gk = t.dig_dvgk;
        // The grid row of variable 6 is new as well and starts from 222 and 224. The cathode
        // entries 102 and 104 were set a few lines above and are added to.
        m[78] = m[222] + (gk);
        m[80] = m[224] + (-gk);
        m[102] = m[102] + (-gk);
        m[104] = m[104] + (gk);
        const double ieq_grid = t.ig - gk * vgk;
        rhs[6] += -ieq_grid;
        rhs[8] += ieq_grid;
    }
    {
        const double vpk = in.vpk[3];
        const double vgk = in.vgk[3];
        const TriodeCurrents& t = in.currents[3];
        const double gp = t.dip_dvpk;
        const double gg = t.dip_dvgk;
        // Plate 9, grid 7 and cathode 10: this triode takes its grid voltage from the plate of the
        // one before, as the second does from the first.
        m[117] = m[261] + (gp);
        m[115] = m[259] + (gg);
        m[118] = m[262] + (-(gp + gg));
        m[129] = m[273] + (-gp);
        m[127] = m[271] + (-gg);
        m[130] = m[274] + (gp + gg);
        const double ieq = t.ip - gp * vpk - gg * vgk;
        rhs[9] += -ieq;
        rhs[10] += ieq;
        const double gk = t.dig_dvgk;
        // Entry 91 is the diagonal of variable 7 and already holds the plate slope of the triode
        // before, so the grid slope is added to it.
        m[91] = m[91] + (gk);
        m[94] = m[238] + (-gk);
        m[127] = m[127] + (-gk);
        m[130] = m[130] + (gk);
        const double ieq_grid = t.ig - gk * vgk;
        rhs[7] += -ieq_grid;
        rhs[10] += ieq_grid;
    }
}

// the stamps of the 10-variable circuit's devices, in their order
const std::uint32_t kLayout10[] = {
    11, 6, 2, 2,
    9, 0, 0, 11, 11, 0, 143, 11, 132, 0, 0, 0, 0, 0, 0, 0, 0, 144, 287, 155, 276, 0, 0, 0, 0, 0, 0, 0, 0,
    7, 0, 1, 2, 3, 13, 14, 15, 37, 38, 39, 25, 26, 27, 37, 38, 39, 157, 158, 159, 181, 182, 183, 169, 170, 171, 37, 38, 39,
    8, 0, 5, 7, 11, 65, 91, 67, 89, 0, 0, 0, 0, 0, 0, 0, 0, 209, 235, 211, 233, 0, 0, 0, 0, 0, 0, 0, 0,
    7, 0, 4, 7, 8, 52, 55, 56, 100, 103, 104, 88, 91, 92, 100, 103, 104, 196, 199, 200, 244, 247, 248, 232, 91, 236, 100, 103, 104,
    8, 0, 5, 9, 11, 65, 117, 69, 113, 0, 0, 0, 0, 0, 0, 0, 0, 65, 261, 213, 257, 0, 0, 0, 0, 0, 0, 0, 0,
    9, 0, 6, 11, 11, 78, 143, 83, 138, 0, 0, 0, 0, 0, 0, 0, 0, 222, 143, 227, 282, 0, 0, 0, 0, 0, 0, 0, 0,
};

// Does for the 10-variable circuit what stamp_11 does, with the same two tables in m and the same
// need for a fresh rhs. Besides triodes it takes the values that the caller has put into in.lanes,
// two in exp and two in vacuum, each with a current, a slope and the voltage they belong to. These
// must be worked out at the same voltage, or the offset current computed here is wrong.
void stamp_10(const StampInputs& in, double* __restrict m, double* __restrict rhs) noexcept {
    {
        const double g = in.lanes->exp[0].conductance;
        // The tangent's value at zero voltage: a current of 5 with slope 2 at voltage 3 gives 5 -
        // 6 = -1.
        const double ieq = in.lanes->exp[0].current - in.lanes->exp[0].conductance * in.lanes->exp_v[0];
        // One entry is enough, since the other end of this device is index 11, outside the ten
        // variables. kLayout10 still lists 143, 11 and 132, which lie in the twelfth row or
        // column, and these get no line here.
        m[0] = m[144] + (g);
        rhs[0] += -ieq;
    }
    {
        const double vpk = in.vpk[0];
        const double vgk = in.vgk[0];
        const TriodeCurrents& t = in.currents[0];
        const double gp = t.dip_dvpk;
        const double gg = t.dip_dvgk;
        // Plate 1, grid 2 and cathode 3. The entries for the plate current lie in rows 1 and 3,
        // and those for the grid current in rows 2 and 3, so the cathode row receives both.
        m[13] = m[157] + (gp);
        m[14] = m[158] + (gg);
        m[15] = m[159] + (-(gp + gg));
        m[37] = m[181] + (-gp);
        m[38] = m[182] + (-gg);
        m[39] = m[183] + (gp + gg);
        const double ieq = t.ip - gp * vpk - gg * vgk;
        rhs[1] += -ieq;
        rhs[3] += ieq;
        const double gk = t.dig_dvgk;
        m[26] = m[170] + (gk);
        m[27] = m[171] + (-gk);
        // Row 3 was filled by the plate current just above, so the grid slope is added to it
        // instead of starting again from 182 and 183.
        m[38] = m[38] + (-gk);
        m[39] = m[39] + (gk);
        const double ieq_grid = t.ig - gk * vgk;
        rhs[2] += -ieq_grid;
        rhs[3] += ieq_grid;
    }
    {
        const double g = in.lanes->vacuum[0].conductance;
        const double ieq = in.lanes->vacuum[0].current - in.lanes->vacuum[0].conductance * in.lanes->vacuum_v[0];
        // This device joins variables 5 and 7. Both diagonals are first touches here, but later
        // blocks add to each of them: the second triode to entry 91 and the next device of this
        // kind to entry 65.
        m[65] = m[209] + (g);
        m[91] = m[235] + (g);
        m[67] = m[211] + (-g);
        m[89] = m[233] + (-g);
        // The offset current leaves at variable 5 and comes in at variable 7, which matches the
        // signs of the four slopes above.
        rhs[5] += -ieq;
        rhs[7] += ieq;
    }
    {
        const double vpk = in.vpk[1];
        const double vgk = in.vgk[1];
        const TriodeCurrents& t = in.currents[1];
        const double gp = t.dip_dvpk;
        const double gg = t.dip_dvgk;
        // Plate 4, grid 7 and cathode 8. The grid shares variable 7 with the device stamped
        // before, while the plate and cathode entries are new.
        m[52] = m[196] + (gp);
        m[55] = m[199] + (gg);
        m[56] = m[200] + (-(gp + gg));
        m[100] = m[244] + (-gp);
        m[103] = m[247] + (-gg);
        m[104] = m[248] + (gp + gg);
        const double ieq = t.ip - gp * vpk - gg * vgk;
        rhs[4] += -ieq;
        rhs[8] += ieq;
        const double gk = t.dig_dvgk;
        // Adds to the slope left in entry 91 by the block before. Reading m[235] at this point
        // would drop that device from the equation of variable 7.
        m[91] = m[91] + (gk);
        m[92] = m[236] + (-gk);
        m[103] = m[103] + (-gk);
        m[104] = m[104] + (gk);
        const double ieq_grid = t.ig - gk * vgk;
        rhs[7] += -ieq_grid;
        rhs[8] += ieq_grid;
    }
    {
        const double g = in.lanes->vacuum[1].conductance;
        const double ieq = in.lanes->vacuum[1].current - in.lanes->vacuum[1].conductance * in.lanes->vacuum_v[1];
        // Entry 65 was started by the first device at variable 5, so both slopes end up in one
        // diagonal. The entries for variable 9 are new and come from the second table.
        m[65] = m[65] + (g);
        m[117] = m[261] + (g);
        m[69] = m[213] + (-g);
        m[113] = m[257] + (-g);
        rhs[5] += -ieq;
        rhs[9] += ieq;
    }
    {
        const double g = in.lanes->exp[1].conductance;
        const double ieq = in.lanes->exp[1].current - in.lanes->exp[1].conductance * in.lanes->exp_v[1];
        // Like the first block, this device has one end outside the variables, so it gives one
        // diagonal entry and one term on the right side.
        m[78] = m[222] + (g);
        rhs[6] += -ieq;
    }
}

// the back substitution of the 11-variable circuit's linear variables: their count, the rows' counts of terms and the
// terms' columns
const std::uint32_t kBackLayout11[] = {
    2, 2, 2, 12, 8, 8, 1,
};

// Finds variables 1 and 0 after the others are known. solution must already hold the later
// variables, of which entries 8 and 12 are read, and it serves as input and output at once. values
// lists the coefficients in the order in which they are used and not by row number, while b and
// inverses are indexed by row. The inverses are reciprocals, so a row ends with a multiplication
// in place of a division.
void back_substitute_11(const double* __restrict b, const double* __restrict values, const double* __restrict inverses,
        double* __restrict solution) noexcept {
    {
        // Row 1 comes first because row 0 needs its result. With b[1] = 10, two products of 2 and
        // 3 and an inverse of 0.5, the answer is (10 - 5) * 0.5 = 2.5.
        double s = b[1];
        s -= values[0] * solution[12];
        s -= values[1] * solution[8];
        solution[1] = s * inverses[1];
    }
    {
        double s = b[0];
        s -= values[2] * solution[8];
        // Uses the solution[1] written just above; with the two blocks exchanged this would read
        // an old value.
        s -= values[3] * solution[1];
        solution[0] = s * inverses[0];
    }
}

// the back substitution of the 10-variable circuit's linear variables: their count, the rows' counts of terms and the
// terms' columns
const std::uint32_t kBackLayout10[] = {
    7, 2, 2, 2, 2, 2, 2, 1, 16, 16,
    6, 15, 7, 13, 12, 9, 8, 9, 2, 9,
    1,
};

// Finds variables 6 down to 0 from entries 7 to 16 of solution, which must be filled before the
// call. The counts in kBackLayout10 are listed from row 0 up, but the columns follow the order of
// solving: the first 16 belongs to row 6, the next 16 and 6 to row 5. Six rows with two terms and
// one with a single term make the 13 values used here.
void back_substitute_10(const double* __restrict b, const double* __restrict values, const double* __restrict inverses,
        double* __restrict solution) noexcept {
    {
        // Row 6 depends on one known entry and on no other row of this function, which is why it
        // has a single term and can go first.
        double s = b[6];
        s -= values[0] * solution[16];
        solution[6] = s * inverses[6];
    }
    {
        double s = b[5];
        s -= values[1] * solution[16];
        // Row 5 needs the new solution[6], so it has to follow row 6.
        s -= values[2] * solution[6];
        solution[5] = s * inverses[5];
    }
    {
        // Row 4 reads just entries 15 and 7, both given by the caller, so its place in the order
        // does not matter to the rows around it.
        double s = b[4];
        s -= values[3] * solution[15];
        s -= values[4] * solution[7];
        solution[4] = s * inverses[4];
    }
    {
        // Row 3 too depends on given entries alone, here 13 and 12.
        double s = b[3];
        s -= values[5] * solution[13];
        s -= values[6] * solution[12];
        solution[3] = s * inverses[3];
    }
    {
        // Starts a chain: row 2 is found from entries 9 and 8, row 1 then uses row 2, and row 0
        // uses row 1.
        double s = b[2];
        s -= values[7] * solution[9];
        s -= values[8] * solution[8];
        solution[2] = s * inverses[2];
    }
    {
        double s = b[1];
        s -= values[9] * solution[9];
        // Takes solution[2] from the block before. Rounding to watch for runs along this chain, as
        // each result feeds the next.
        s -= values[10] * solution[2];
        solution[1] = s * inverses[1];
    }
    {
        double s = b[0];
        s -= values[11] * solution[9];
        // The last of the 13 values, paired with the solution[1] found just above. After this line
        // entries 0 to 6 are all set and the given ones are unchanged.
        s -= values[12] * solution[1];
        solution[0] = s * inverses[0];
    }
}

// A plan is a size, one mask per row and the function that solves it. Bit c in the mask of row r
// marks an entry that may be nonzero: 0x063 for row 1 of the first plan means columns 0, 1, 5 and
// 6, which are the entries of that row read by solve_11. The masks must stay in step with the
// code, as it ignores all other entries. The second plan has ten rows, so its eleventh mask is 0.
const SchurPlan kPlans[] = {
    {11, {0x00f, 0x063, 0x03d, 0x00d, 0x034, 0x036, 0x5c2, 0x7c0, 0x1c0, 0x680, 0x6c0}, solve_11},
    {10, {0x101, 0x03e, 0x00e, 0x00e, 0x1d2, 0x2e2, 0x2f0, 0x1f0, 0x191, 0x260, 0x000}, solve_10},
};

// Pairs a layout with the function written for it. The function has the indices built in and does
// not read the layout, so a change to one of the two calls for the same change to the other.
const StampProgram kStampings[] = {
    {kLayout11, stamp_11},
    {kLayout10, stamp_10},
};

// The same pairing for back substitution: the layout gives in numbers the columns that the
// function has written into its lines.
const BackSubstitutionProgram kBackSubstitutions[] = {
    {kBackLayout11, back_substitute_11},
    {kBackLayout10, back_substitute_10},
};

}  // namespace

// The span points into an array that lives as long as the program, so it can be kept and read
// without copying.
std::span<const SchurPlan> schur_plans() noexcept { return kPlans; }

// Entries stand in the same order as in schur_plans, the 11-variable circuit first and the
// 10-variable one second.
std::span<const StampProgram> stamp_programs() noexcept { return kStampings; }

std::span<const BackSubstitutionProgram> back_substitution_programs() noexcept {
    // The array converts to a span that carries its length, so a program added to the list needs
    // no count to be changed here.
    return kBackSubstitutions;
}

}  // namespace kesmor::compressor
