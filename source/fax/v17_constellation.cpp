// V.17 signal sets and the subset slicer.
#include "fax/v17_constellation.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

namespace {

// Every rate carries the training points' mean power (40 in their own
// units, (6, 2) and its turns) so the equaliser's scale holds into data.
constexpr float kTrainingPower = 40.0f;
// The receiver works on points near unit size.
constexpr float kReceiverScale = 0.15811388f;  // 1 / sqrt(40)

// Points lie on the odd-integer grid. The partition into eight subsets
// doubles the spacing squared at each of its three levels: Y0 splits the
// grid into two checkerboards, Y1 each into two squares of twice the
// spacing, Y2 each of those into two checkerboards again.
int SubsetOf(int x, int y)
{
    // Odd coordinates to consecutive integers, shifted by a multiple of 4
    // to keep them positive without changing the classes.
    int u = (x + 1) / 2 + 8;
    int v = (y + 1) / 2 + 8;
    int y0 = (u + v) & 1;
    int y1 = u & 1;
    int y2 = ((u >> 1) + (v >> 1)) & 1;
    return y0 | (y1 << 1) | (y2 << 2);
}

struct Candidate {
    int x, y;
    int energy;
    double angle;
};

// Each subset takes its lowest-energy points of the grid, the same number
// for every subset, ties broken by angle.
void Build(fax_v17_constellation* c, int bit_rate, int bits)
{
    c->bit_rate = bit_rate;
    c->bits = bits;
    c->points = 1 << (bits + 1);
    int per_subset = c->points / FAX_V17_SUBSETS;
    std::vector<Candidate> by_subset[FAX_V17_SUBSETS];
    for (int x = -15; x <= 15; x += 2)
        for (int y = -15; y <= 15; y += 2)
            by_subset[SubsetOf(x, y)].push_back({x, y, x * x + y * y, std::atan2(y, x)});
    std::vector<Candidate> chosen;
    std::vector<int> labels;
    for (int s = 0; s < FAX_V17_SUBSETS; ++s) {
        auto& list = by_subset[s];
        std::sort(list.begin(), list.end(), [](const Candidate& a, const Candidate& b) {
            return a.energy != b.energy ? a.energy < b.energy : a.angle < b.angle;
        });
        for (int i = 0; i < per_subset; ++i) {
            chosen.push_back(list[static_cast<size_t>(i)]);
            labels.push_back(s);
        }
    }
    double power = 0.0;
    for (const Candidate& p : chosen)
        power += p.energy;
    power /= static_cast<double>(chosen.size());
    c->unit = static_cast<float>(std::sqrt(kTrainingPower / power)) * kReceiverScale;
    int next_index[FAX_V17_SUBSETS] = {};
    for (size_t i = 0; i < chosen.size(); ++i) {
        int s = labels[i];
        c->point[i] = {chosen[i].x * c->unit, chosen[i].y * c->unit};
        c->subset[i] = static_cast<uint8_t>(s);
        c->index[i] = static_cast<uint8_t>(next_index[s]);
        c->by_label[s][next_index[s]++] = static_cast<uint8_t>(i);
    }
}

int Exact(const fax_v17_constellation* c, int subset, float x, float y)
{
    int per_subset = c->points / FAX_V17_SUBSETS;
    int best = c->by_label[subset][0];
    float best_d = 1e30f;
    for (int i = 0; i < per_subset; ++i) {
        int p = c->by_label[subset][i];
        float dx = c->point[p].real() / c->unit - x;
        float dy = c->point[p].imag() / c->unit - y;
        float d = dx * dx + dy * dy;
        if (d < best_d) {
            best_d = d;
            best = p;
        }
    }
    return best;
}

// A cell belongs to one point's region when all four corners do, the
// regions being convex.
void BuildGrid(fax_v17_constellation* c)
{
    for (int gx = -FAX_V17_GRID; gx <= FAX_V17_GRID; ++gx)
        for (int gy = -FAX_V17_GRID; gy <= FAX_V17_GRID; ++gy)
            for (int s = 0; s < FAX_V17_SUBSETS; ++s) {
                int p = Exact(c, s, gx - 0.5f, gy - 0.5f);
                bool same = Exact(c, s, gx + 0.5f, gy - 0.5f) == p && Exact(c, s, gx - 0.5f, gy + 0.5f) == p &&
                            Exact(c, s, gx + 0.5f, gy + 0.5f) == p;
                // The outermost cells reach out to infinity.
                bool edge = gx == -FAX_V17_GRID || gx == FAX_V17_GRID || gy == -FAX_V17_GRID || gy == FAX_V17_GRID;
                c->grid[gx + FAX_V17_GRID][gy + FAX_V17_GRID][s] =
                    static_cast<uint8_t>(same && !edge ? p : 0xFF);
            }
}

struct Sets {
    fax_v17_constellation rate[4];
};

const Sets& AllSets()
{
    static Sets* sets = [] {
        auto* s = new Sets();
        const int rates[4] = {7200, 9600, 12000, 14400};
        for (int i = 0; i < 4; ++i) {
            Build(&s->rate[i], rates[i], 3 + i);
            BuildGrid(&s->rate[i]);
        }
        return s;
    }();
    return *sets;
}

}  // namespace

const fax_v17_constellation* fax_v17_constellation_of(int bit_rate)
{
    const Sets& s = AllSets();
    for (const auto& c : s.rate)
        if (c.bit_rate == bit_rate)
            return &c;
    return nullptr;
}

std::complex<float> fax_v17_point(const fax_v17_constellation* c, int subset, int index)
{
    return c->point[c->by_label[subset & 7][index]];
}

void fax_v17_slice(const fax_v17_constellation* c, std::complex<float> z, int nearest[FAX_V17_SUBSETS],
                   float distance[FAX_V17_SUBSETS])
{
    float x = z.real() / c->unit;
    float y = z.imag() / c->unit;
    int gx = std::clamp(static_cast<int>(std::lround(x)), -FAX_V17_GRID, FAX_V17_GRID) + FAX_V17_GRID;
    int gy = std::clamp(static_cast<int>(std::lround(y)), -FAX_V17_GRID, FAX_V17_GRID) + FAX_V17_GRID;
    for (int s = 0; s < FAX_V17_SUBSETS; ++s) {
        int p = c->grid[gx][gy][s];
        if (p == 0xFF)
            p = Exact(c, s, x, y);
        nearest[s] = p;
        distance[s] = std::norm(z - c->point[p]);
    }
}
