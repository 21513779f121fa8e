// Reads seven integers from "morvilan.in", writes "bestL bestR" to "morvilan.out".
// Nothing goes to the console and the exit status is always 0.
#include <fstream>

#include "solve.h"

int main() {
    try {
        // Declared in this order so that the output closes first, then the input,
        // also when an exception unwinds.
        std::ifstream in("morvilan.in");
        std::ofstream out("morvilan.out", std::ios::out | std::ios::trunc);
        morvilan::Params p;
        in >> p.n >> p.a0 >> p.a1 >> p.A >> p.B >> p.C >> p.D;
        const morvilan::Answer a = morvilan::solve(p);
        out << a.bestL << ' ' << a.bestR << '\n';
        out.flush();
    } catch (...) {
        // The answer is lost, but the run still ends with status 0.
    }
    return 0;
}
