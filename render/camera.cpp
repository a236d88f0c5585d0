/*
 * Holds the camera record, the view matrix built from it and the projection that maps view-space
 * points to pixels; camera_update must run after the camera moves and before view_matrix
 * transforms points.
 */
#include "render/camera.h"

CameraRecord Camera = {};
Matrix view_matrix = matrix_identity;
Projection projection = {160.0f, 100.0f, 160.0f, 100.0f};

void camera_update()
{
    Matrix t, e, m, b;
    matrix_translation(&t, -Camera.x, -Camera.y, -Camera.z);
    matrix_rotation_euler(&e, Camera.pitch, Camera.yaw, Camera.roll);
    matrix_compose(&t, &e, &m);
    matrix_rotation_bank(&b, Camera.bank);
    matrix_compose(&m, &b, &view_matrix);
}

void set_viewport(int x0, int y0, int width, int height)
{
    // Halving happens in integers first: width 321 gives scale 160 and centre x0 + 160.
    projection.scale_x = float(width / 2);
    projection.scale_y = float(height / 2);
    projection.centre_x = float(x0 + width / 2);
    projection.centre_y = float(y0 + height / 2);
}

void project_point(float x, float y, float z, float *sx, float *sy)
{
    float inv = 1.0f / z;
    *sx = x * inv * projection.scale_x + projection.centre_x;
    *sy = y * inv * projection.scale_y + projection.centre_y;
}
