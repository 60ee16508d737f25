// Cameras: a camera description (eye, target, roll) made into the scene's view
// matrix, as the console's integer view with the edition's stretch or a float look-at.
#pragma once

#include <cstdint>

#include "model/projection.h"
#include "util/fixed.h"
#include "util/vecmat.h"

// World units; the roll in degrees.
struct velk_camera_desc {
    velk_vec3 eye;
    velk_vec3 target;
    float roll;
};

// The view that the scene keeps and drawing reads: the row-major view matrix
// (translation in elements 3, 7 and 11) and the description it came from.
struct velk_camera_view {
    velk_mat4 matrix;
    velk_camera_desc desc;
};

struct velk_camera;
using velk_camera_build_fn = void (*)(const velk_camera *cam, const velk_camera_desc *desc, velk_camera_view *view,
                                      void *context);
using velk_camera_forward_fn = void (*)(const velk_camera *cam, const velk_camera_desc *desc, velk_vec3 *out);
using velk_camera_destroy_fn = void (*)(velk_camera *cam, void *context);

// Returned by value by its constructors.
struct velk_camera {
    velk_camera_build_fn build;     // fills the view record's matrix
    velk_camera_forward_fn forward; // the description's unit forward vector
    velk_camera_destroy_fn destroy; // or null
    void *context;
    // 1: the console's integer view (set with the scene's exact flag while the
    // console-exact projection is the main one). The constructors leave it 0.
    std::uint8_t exact;
};

// The scene's camera: the console's view when exact, else the same view as a
// float look-at; both stretched like the console's picture.
velk_camera velk_camera_original();
// A plain float look-at without stretch (the free camera).
velk_camera velk_camera_lookat();
// Nothing for null; calls destroy when present, then clears build, forward,
// destroy and the context (exact stays).
void velk_camera_destroy(velk_camera *cam);
// Nothing when desc is null; copies the description into the view record,
// then builds its matrix when there is a camera.
void velk_camera_build(velk_camera_view *view, const velk_camera *cam, const velk_camera_desc *desc);
// The console's view of an integer eye and target with a roll in 4096ths of
// a turn: the geometry library's angles, the edition's horizontal stretch.
void velk_camera_gte_view(const std::int32_t eye[3], const std::int32_t target[3], std::int32_t roll,
                          velk_gte_matrix *out);
// Writes the view record's matrix and the camera's forward vector for its
// description into the projection's view and forward fields (the plain
// look-at forward when there is no camera).
void velk_camera_aim(const velk_camera *cam, const velk_camera_view *view, velk_projection *proj);
