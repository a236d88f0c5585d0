// Matrices, the view transform and the projection.
#include <gtest/gtest.h>

#include <cmath>

#include "math/matrix.h"
#include "render/camera.h"

namespace {

// Compares the twelve elements one by one and names the failing index; a tolerance of 0, as in the
// identity checks, demands exact equality.
void expect_matrix_near(const Matrix &a, const Matrix &b, float tol = 1e-6f)
{
    for (int i = 0; i < 12; i++)
        EXPECT_NEAR(a.m[i], b.m[i], tol) << "element " << i;
}

TEST(Matrix, ZeroAnglesGiveIdentity)
{
    Matrix m;
    // Zero angles must give the exact identity, not a near one.
    matrix_rotation_euler(&m, 0, 0, 0);
    expect_matrix_near(m, matrix_identity, 0);
    matrix_rotation_bank(&m, 0);
    expect_matrix_near(m, matrix_identity, 0);
}

TEST(Matrix, QuarterTurnAboutY)
{
    // The cases imply 1000 angle units per full turn: 250 is a quarter turn, 500 a half, and 1000
    // brings the point back to (0, 0, 1).
    struct Case { float yaw; float expect_x, expect_z; };
    // A point straight ahead (0, 0, 1) under yaw b goes to (-sin b, 0, cos b).
    const Case cases[] = {{250, -1, 0}, {-250, 1, 0}, {1000, 0, 1}, {500, 0, -1}};
    for (const Case &c : cases) {
        Matrix m;
        matrix_rotation_euler(&m, 0, c.yaw, 0);
        float x, y, z;
        transform_point(&m, 0, 0, 1, &x, &y, &z);
        EXPECT_NEAR(x, c.expect_x, 1e-6) << c.yaw;
        EXPECT_NEAR(y, 0, 1e-6) << c.yaw;
        EXPECT_NEAR(z, c.expect_z, 1e-6) << c.yaw;
    }
}

TEST(Matrix, EulerIsRxRyRz)
{
    const float a = 37, b = -120, c = 411;
    Matrix rx, ry, rz, e, t;
    // Each single-axis matrix comes from matrix_rotation_euler itself, so this checks the order of
    // the product rather than the per-axis formulas.
    matrix_rotation_euler(&rx, a, 0, 0);
    matrix_rotation_euler(&ry, 0, b, 0);
    matrix_rotation_euler(&rz, 0, 0, c);
    matrix_rotation_euler(&e, a, b, c);
    // Rz acts first, Rx last.
    matrix_compose(&rz, &ry, &t);
    // Here the output aliases the first input, which ComposeAliasing below checks gives the same
    // result as a separate destination.
    matrix_compose(&t, &rx, &t);
    expect_matrix_near(t, e, 1e-6f);
}

TEST(Matrix, ComposeAliasing)
{
    Matrix a, b, separate;
    matrix_rotation_euler(&a, 10, 20, 30);
    // The last three elements of both inputs are made nonzero so the composed result depends on
    // them too.
    a.m[9] = 1, a.m[10] = 2, a.m[11] = 3;
    matrix_rotation_bank(&b, 77);
    b.m[9] = -5;
    matrix_compose(&a, &b, &separate);

    Matrix out_a = a;
    matrix_compose(&out_a, &b, &out_a);
    expect_matrix_near(out_a, separate, 0);
    Matrix out_b = b;
    matrix_compose(&a, &out_b, &out_b);
    expect_matrix_near(out_b, separate, 0);

    // Composition order: transforming by a then by b must match one transform by the composed
    // matrix, within float rounding.
    float x, y, z, x2, y2, z2, x3, y3, z3;
    transform_point(&a, 4, 5, 6, &x, &y, &z);
    transform_point(&b, x, y, z, &x2, &y2, &z2);
    transform_point(&separate, 4, 5, 6, &x3, &y3, &z3);
    EXPECT_NEAR(x2, x3, 1e-5);
    EXPECT_NEAR(y2, y3, 1e-5);
    EXPECT_NEAR(z2, z3, 1e-5);
}

TEST(Matrix, BankSense)
{
    Matrix m;
    matrix_rotation_bank(&m, 250);
    float x, y, z;
    transform_point(&m, 1, 0, 0, &x, &y, &z);
    EXPECT_NEAR(x, 0, 1e-6);
    EXPECT_NEAR(y, 1, 1e-6); // (cos, -sin; sin, cos): x turns into +y
}

TEST(Vector, CrossAndDot)
{
    float x, y, z;
    vector_cross(1, 0, 0, 0, 1, 0, &x, &y, &z);
    EXPECT_EQ(x, 0);
    EXPECT_EQ(y, 0);
    EXPECT_EQ(z, 1);
    EXPECT_EQ(vector_dot(1, 2, 3, 4, 5, 6), 32);
}

class CameraTest : public ::testing::Test {
protected:
    // Camera is global, so each test starts from a zeroed camera and a 320x200 viewport.
    void SetUp() override
    {
        Camera = {};
        set_viewport(0, 0, 320, 200);
    }
};

TEST_F(CameraTest, ProjectionDefaultsAndViewports)
{
    struct Case { int w, h; float sx, sy, cx, cy; };
    // Scale and centre are half the viewport size, rounded down for odd sizes: width 321 gives
    // 160, not 160.5.
    const Case cases[] = {{640, 480, 320, 240, 320, 240}, {321, 200, 160, 100, 160, 100}};
    for (const Case &c : cases) {
        set_viewport(0, 0, c.w, c.h);
        EXPECT_EQ(projection.scale_x, c.sx);
        EXPECT_EQ(projection.scale_y, c.sy);
        EXPECT_EQ(projection.centre_x, c.cx);
        EXPECT_EQ(projection.centre_y, c.cy);
    }
}

TEST_F(CameraTest, IdentityViewProjectsToCentre)
{
    camera_update();
    expect_matrix_near(view_matrix, matrix_identity, 0);
    float sx, sy;
    // The numbers fit centre + scale * coordinate / z: for x = z = 20, 160 + 160 * 20 / 20 = 320.
    project_point(0, 0, 20, &sx, &sy);
    EXPECT_EQ(sx, 160);
    EXPECT_EQ(sy, 100);
    project_point(20, 20, 20, &sx, &sy); // x = z lands on the right edge, y = z on the bottom
    EXPECT_EQ(sx, 320);
    EXPECT_EQ(sy, 200);
}

TEST_F(CameraTest, YawQuarterTurnLooksAlongX)
{
    // The view applies the inverse turn: yaw 250 sends (0, 0, 1) to (-1, 0, 0) as a rotation,
    // while the view brings world +x straight ahead.
    Camera.yaw = 250;
    camera_update();
    float x, y, z;
    transform_point(&view_matrix, 20, 0, 0, &x, &y, &z);
    EXPECT_NEAR(x, 0, 1e-5);
    EXPECT_NEAR(y, 0, 1e-5);
    EXPECT_NEAR(z, 20, 1e-5);
}

TEST_F(CameraTest, EyeTranslationComesFirst)
{
    // The eye is subtracted before rotating: the point lies 20 units along +x from the eye, so it
    // lands at (0, 0, 20).
    Camera.x = 100, Camera.y = -50, Camera.z = 7;
    Camera.yaw = 250;
    camera_update();
    float x, y, z;
    transform_point(&view_matrix, 120, -50, 7, &x, &y, &z);
    EXPECT_NEAR(x, 0, 1e-4);
    EXPECT_NEAR(y, 0, 1e-4);
    EXPECT_NEAR(z, 20, 1e-4);
}

} // namespace
