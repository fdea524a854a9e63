#pragma once
// The two moves of the smoothing search. Decade j (1..6) walks S in steps of
// 10^-j from SBASE; S is always recomputed as SBASE + NSTEP x step (in
// double, the step a float constant widened), never accumulated.

namespace chiextract::detail {

// NSTEP + 1, then S = SBASE + NSTEP x step(j) for j = 1..6; other j leave S.
void raise_smoothing(double& s, double sbase, int& nstep, int j);

// NSTEP - 1, then S = SBASE + NSTEP x step(j) for j = 1..4. In decades 5 and
// 6 S stays at the rejected value (results compared with earlier runs
// depend on it); other j leave S.
void step_back_smoothing(double& s, double sbase, int& nstep, int j);

}  // namespace chiextract::detail
