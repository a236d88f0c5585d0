/*
 * Builds affine transforms, with angles in units of 1000 per turn, and applies them to points.
 * Each builder starts its Matrix from matrix_identity and fills only the elements it uses.
 * matrix_compose chains two transforms, and transform_point maps a point through elements 0..8
 * plus the translation in 9..11.
 */
#include "math/matrix.h"

#include <cmath>

// Example: 250 units gives 250 * pi / 500 = pi / 2, a quarter turn.
double angle_to_radians(float angle) { return double(angle) * 3.141592653589793 / 500.0; }

void matrix_translation(Matrix *out, float x, float y, float z)
{
    *out = matrix_identity;
    out->m[9] = x;
    out->m[10] = y;
    out->m[11] = z;
}

void matrix_rotation_bank(Matrix *out, float angle)
{
    double t = angle_to_radians(angle);
    float c = float(std::cos(t));
    float s = float(std::sin(t));
    *out = matrix_identity;
    // With angle 250, c = 0 and s = 1, so transform_point maps (1, 0, 0) to (0, 1, 0).
    out->m[0] = c;
    out->m[1] = -s;
    out->m[3] = s;
    out->m[4] = c;
}

void matrix_rotation_euler(Matrix *out, float a, float b, float c)
{
    double ra = angle_to_radians(a), rb = angle_to_radians(b), rc = angle_to_radians(c);
    float sa = float(std::sin(ra)), ca = float(std::cos(ra));
    float sb = float(std::sin(rb)), cb = float(std::cos(rb));
    float sc = float(std::sin(rc)), cc = float(std::cos(rc));
    *out = matrix_identity;
    float *m = out->m;
    // Row 0 depends only on b and c; a enters only through rows 1 and 2.
    m[0] = cb * cc;
    m[1] = cb * sc;
    m[2] = -sb;
    m[3] = sa * sb * cc - ca * sc;
    m[4] = sa * sb * sc + ca * cc;
    m[5] = sa * cb;
    m[6] = ca * sb * cc + sa * sc;
    m[7] = ca * sb * sc - sa * cc;
    m[8] = ca * cb;
}

void matrix_compose(const Matrix *a, const Matrix *b, Matrix *out)
{
    // Copy both inputs first, so out may be either of them.
    const Matrix A = *a;
    const Matrix B = *b;
    // The linear part is row i of B against column j of A. The translation is B's linear part
    // applied to A's translation, plus B's own, so out maps p to B(A p).
    for (int i = 0; i < 3; i++) {
        for (int j = 0; j < 3; j++)
            out->m[i * 3 + j] =
                B.m[i * 3] * A.m[j] + B.m[i * 3 + 1] * A.m[3 + j] + B.m[i * 3 + 2] * A.m[6 + j];
        out->m[9 + i] =
            B.m[i * 3] * A.m[9] + B.m[i * 3 + 1] * A.m[10] + B.m[i * 3 + 2] * A.m[11] + B.m[9 + i];
    }
}

void transform_point(const Matrix *M, float x, float y, float z, float *ox, float *oy, float *oz)
{
    const float *m = M->m;
    *ox = m[0] * x + m[1] * y + m[2] * z + m[9];
    *oy = m[3] * x + m[4] * y + m[5] * z + m[10];
    *oz = m[6] * x + m[7] * y + m[8] * z + m[11];
}

void vector_cross(float a1, float a2, float a3, float b1, float b2, float b3, float *o1, float *o2,
                  float *o3)
{
    *o1 = a2 * b3 - a3 * b2;
    *o2 = a3 * b1 - a1 * b3;
    *o3 = a1 * b2 - a2 * b1;
}

float vector_dot(float a1, float a2, float a3, float b1, float b2, float b3)
{
    return a1 * b1 + a2 * b2 + a3 * b3;
}
