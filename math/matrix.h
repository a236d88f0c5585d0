// matrix.h - affine transforms in angle units (1000 to a full turn).
//
// A Matrix is a 3x3 linear part stored row by row (elements 0..8) and a
// translation (9..11); it maps p to R*p + t. Trigonometry is evaluated in
// double precision and stored as float.
#pragma once

struct Matrix {
    float m[12];
};

struct Vector3 {
    float x, y, z;
};

inline constexpr Matrix matrix_identity = {{1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}};

// Angle units to radians: a * pi / 500, in double precision.
double angle_to_radians(float angle);

void matrix_translation(Matrix *out, float x, float y, float z);
// Rotation in the X-Y plane about the view axis: (cos, -sin; sin, cos).
void matrix_rotation_bank(Matrix *out, float angle);
// Rx(a) * Ry(b) * Rz(c): Rz acts first on a point, Rx last.
void matrix_rotation_euler(Matrix *out, float a, float b, float c);
// out = B after A; out may alias A or B.
void matrix_compose(const Matrix *a, const Matrix *b, Matrix *out);
void transform_point(const Matrix *m, float x, float y, float z, float *ox, float *oy, float *oz);
void vector_cross(float a1, float a2, float a3, float b1, float b2, float b3, float *o1, float *o2,
                  float *o3);
float vector_dot(float a1, float a2, float a3, float b1, float b2, float b3);
