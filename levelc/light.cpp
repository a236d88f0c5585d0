// light.cpp - light values at the face vertices.
//
// The engine takes one light sample per face vertex and interpolates between
// vertices, so light is computed exactly there: a little ambient light, plus
// for every light source in reach whose rays reach the point, its brightness
// fading linearly to nothing at its radius and weighted by the angle at which
// it strikes the face. A source is seen as five points a few units apart, so
// shadow edges fade over a few vertices instead of switching at one.
//
// Rays are followed cell by cell through the grid, so a shadow is cast by
// exactly the solid space the faces are made of.
#include <algorithm>
#include <cmath>

#include "levelc/levelc_internal.h"

namespace levelc {

namespace {

constexpr double LIGHT_SPREAD = 6.0;

bool point_empty(const Grid &grid, const double p[3])
{
    int c[3];
    for (int a = 0; a < 3; ++a) {
        c[a] = grid.cell_of(a, p[a]);
        if (c[a] < 0)
            return false;
    }
    return !grid.solid[grid.index(c[0], c[1], c[2])];
}

} // namespace

bool segment_clear(const Grid &grid, const double a[3], const double b[3], uint64_t &steps)
{
    double d[3];
    int cell[3], step[3];
    double t_max[3];
    for (int k = 0; k < 3; ++k) {
        d[k] = b[k] - a[k];
        const std::vector<int> &c = grid.coord[k];
        // The cell the segment starts in, looking in its direction of travel.
        int i;
        if (d[k] >= 0)
            i = int(std::upper_bound(c.begin(), c.end(), a[k], [](double v, int x) { return v < double(x); }) -
                    c.begin()) - 1;
        else
            i = grid.cell_of(k, a[k]);
        if (i < 0 || i >= grid.n[k])
            return false;
        cell[k] = i;
        if (d[k] > 0) {
            step[k] = 1;
            t_max[k] = (double(c[size_t(i) + 1]) - a[k]) / d[k];
        } else if (d[k] < 0) {
            step[k] = -1;
            t_max[k] = (double(c[size_t(i)]) - a[k]) / d[k];
        } else {
            step[k] = 0;
            t_max[k] = 2.0;
        }
    }
    for (;;) {
        ++steps;
        if (grid.solid[grid.index(cell[0], cell[1], cell[2])])
            return false;
        int k = t_max[0] < t_max[1] ? (t_max[0] < t_max[2] ? 0 : 2) : (t_max[1] < t_max[2] ? 1 : 2);
        if (t_max[k] >= 1.0 - 1e-9)
            return true;
        cell[k] += step[k];
        if (cell[k] < 0 || cell[k] >= grid.n[k])
            return false;
        const std::vector<int> &c = grid.coord[k];
        double boundary = step[k] > 0 ? double(c[size_t(cell[k]) + 1]) : double(c[size_t(cell[k])]);
        t_max[k] = (boundary - a[k]) / d[k];
    }
}

uint64_t light_rays_needed(const LevelDesc &desc, const std::vector<Face> &faces)
{
    uint64_t rays = 0;
    for (const Face &f : faces) {
        int u = (f.axis + 1) % 3, v = (f.axis + 2) % 3;
        double lo[3], hi[3];
        lo[f.axis] = hi[f.axis] = f.coord;
        lo[u] = f.lo[0];
        hi[u] = f.hi[0];
        lo[v] = f.lo[1];
        hi[v] = f.hi[1];
        for (const Light &l : desc.lights) {
            double d2 = 0;
            for (int a = 0; a < 3; ++a) {
                double d = std::max({lo[a] - l.pos[a], 0.0, l.pos[a] - hi[a]});
                d2 += d * d;
            }
            if (d2 < l.radius * l.radius)
                rays += f.points.size() * 5;
        }
    }
    return rays;
}

bool light_faces(const LevelDesc &desc, const Grid &grid, std::vector<Face> &faces, uint64_t step_budget,
                 uint64_t &steps)
{
    steps = 0;
    // The sample points of each light: its centre and four around it, those
    // that lie in empty space.
    struct Source {
        std::vector<std::array<double, 3>> points;
        double pos[3], brightness, radius;
    };
    std::vector<Source> sources;
    for (const Light &l : desc.lights) {
        Source s;
        std::copy(l.pos, l.pos + 3, s.pos);
        s.brightness = l.brightness;
        s.radius = l.radius;
        static const double offsets[5][3] = {{0, 0, 0},
                                             {LIGHT_SPREAD, 0, 0},
                                             {-LIGHT_SPREAD, 0, 0},
                                             {0, LIGHT_SPREAD, 0},
                                             {0, -LIGHT_SPREAD, 0}};
        for (const auto &o : offsets) {
            double p[3] = {l.pos[0] + o[0], l.pos[1] + o[1], l.pos[2] + o[2]};
            double mid[3] = {l.pos[0] + o[0] * 0.5, l.pos[1] + o[1] * 0.5, l.pos[2] + o[2] * 0.5};
            bool ok = point_empty(grid, p) && point_empty(grid, mid);
            s.points.push_back(ok ? std::array<double, 3>{p[0], p[1], p[2]}
                                  : std::array<double, 3>{l.pos[0], l.pos[1], l.pos[2]});
        }
        sources.push_back(s);
    }

    for (Face &f : faces) {
        double normal[3] = {0, 0, 0};
        normal[f.axis] = f.side == 0 ? 1.0 : -1.0;
        int u = (f.axis + 1) % 3, v = (f.axis + 2) % 3;
        double centre_u = 0.5 * (f.lo[0] + f.hi[0]), centre_v = 0.5 * (f.lo[1] + f.hi[1]);
        f.light.assign(f.points.size(), 0);
        for (size_t i = 0; i < f.points.size(); ++i) {
            const auto &p = f.points[i];
            // Half a unit off the face and towards its middle: off every grid
            // line, inside the empty cell in front of the face.
            double q[3];
            q[f.axis] = p[size_t(f.axis)] + normal[f.axis] * 0.5;
            q[u] = p[size_t(u)] + (p[size_t(u)] < centre_u ? 0.5 : -0.5);
            q[v] = p[size_t(v)] + (p[size_t(v)] < centre_v ? 0.5 : -0.5);
            double total = desc.ambient;
            for (const Source &s : sources) {
                double to[3] = {s.pos[0] - q[0], s.pos[1] - q[1], s.pos[2] - q[2]};
                double dist = std::sqrt(to[0] * to[0] + to[1] * to[1] + to[2] * to[2]);
                if (dist >= s.radius || dist < 1e-6)
                    continue;
                double cosine = (to[0] * normal[0] + to[1] * normal[1] + to[2] * normal[2]) / dist;
                if (cosine <= 0)
                    continue;
                int seen = 0;
                for (const auto &sp : s.points)
                    seen += segment_clear(grid, q, sp.data(), steps) ? 1 : 0;
                if (!seen)
                    continue;
                total += s.brightness * (1.0 - dist / s.radius) * (0.3 + 0.7 * cosine) * seen /
                         double(s.points.size());
            }
            f.light[i] = uint8_t(std::clamp(std::lround(total), 0L, 255L));
            if (steps > step_budget)
                return false;
        }
    }
    return true;
}

} // namespace levelc
