#!/usr/bin/env python3
"""One goal's line for bench/all-goals.sh, from the shell benchmarks (as bench/Rows.h prints it):
   bench/row.py FIGURE GOAL VALUE...    GOAL: "<=1.2", ">=3e5" or "-" (a figure without a goal)
The goal is judged on the median of the values."""
import statistics, sys

figure, goal, values = sys.argv[1], sys.argv[2], [float(v) for v in sys.argv[3:]]
if not values:
    sys.exit("row.py: no values")
fmt = lambda x: f"{x:.0f}" if 100 <= abs(x) < 1e6 else f"{x:.3g}"
m = statistics.median(values)
if goal == "-":
    goal_text, verdict = "-", "-"
else:
    op, limit = goal[:2], float(goal[2:])
    goal_text = f"{op} {fmt(limit)}"
    verdict = "met" if (m <= limit if op == "<=" else m >= limit) else "not met"
print(f"row | {figure} | goal {goal_text} | min {fmt(min(values))} | median {fmt(m)} | max {fmt(max(values))} | {verdict}")
