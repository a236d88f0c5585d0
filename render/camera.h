// camera.h - the eye, the view matrix and the perspective projection.
//
// View space: x right, y down, z the depth in front of the eye. The view spans
// 90 degrees across and 90 degrees down, whatever the screen's aspect.
#pragma once

#include "math/matrix.h"

struct CameraRecord {
    float x, y, z; // eye position, engine coordinates
    float pitch;   // about X, angle units
    float yaw;     // about the vertical Y axis
    float roll;    // about Z; the game always supplies 0
    float bank;    // extra roll of the finished view
};

struct Projection {
    float scale_x, scale_y, centre_x, centre_y;
};

extern CameraRecord Camera;
extern Matrix view_matrix;
extern Projection projection;

// view_matrix = bank after (rotation after translation by -eye).
void camera_update();
void set_viewport(int x0, int y0, int width, int height);
// sx = x * (1/z) * scale_x + centre_x, likewise sy; 1/z in single precision.
void project_point(float x, float y, float z, float *sx, float *sy);
