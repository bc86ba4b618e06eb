/*
 * Checks the way from a camera to the colour of a primary ray. SetupCamera derives a frame from
 * the scene's camera: three unit axes, the half angles and two lens vectors. AimPrimaryRay turns
 * an image position into a unit direction in that frame, and TracePrimaryRay follows the ray,
 * spreading it over the lens when there is an aperture. A change to the camera takes effect at the
 * next setup, so tests edit the camera first. Image positions count rightwards and downwards from
 * the top left corner, with pixel centres at halves.
 */
#include "render/camera.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/constants.h"
#include "render/render_fixture.h"
#include "render/tracer.h"

namespace veltra {
namespace {

using testing::RenderFixture;

// Compares each component by itself. The default tolerance is a few rounding steps of a double
// near 1, so it suits unit vectors and not large coordinates.
void ExpectVectorNear(const Vector& actual, const Vector& expected, double tolerance = 1e-15) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// A 320 x 240 image from a camera at the origin looking along +y with the default up (+z).
class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fixture_.scene.camera.position = {0.0, 0.0, 0.0};
    fixture_.scene.camera.look_at = {0.0, 10.0, 0.0};
  }
  void SetUpCamera() {
    // Besides the frame this fills primary_, with its origin at the camera and its direction along
    // the view.
    SetupCamera(fixture_.scene.camera, fixture_.scene.settings, fixture_.view.frame, primary_);
  }
  // Needs SetUpCamera first: aiming replaces only the direction and relies on the frame and on the
  // origin that the setup left in primary_.
  Vector Aim(double x, double y) {
    AimPrimaryRay(fixture_.view, x, y, primary_);
    return primary_.direction;
  }
  Camera& camera() { return fixture_.scene.camera; }
  const CameraFrame& frame() const { return fixture_.view.frame; }

  RenderFixture fixture_;
  Ray primary_;
};

TEST_F(CameraTest, FrameIsRightHandedWithZUp) {
  SetUpCamera();
  EXPECT_EQ(frame().view_direction, (Vector{0.0, 1.0, 0.0}));
  EXPECT_EQ(frame().right, (Vector{1.0, 0.0, 0.0}));
  EXPECT_EQ(frame().view_up, (Vector{0.0, 0.0, 1.0}));
  EXPECT_EQ(primary_.origin, camera().position);
  EXPECT_EQ(primary_.direction, frame().view_direction);
  // The defaults: 45 degrees across, ratio 4/3, so 16.875 degrees up from the centre.
  EXPECT_DOUBLE_EQ(frame().half_fov_vertical, 16.875 * kDegreesToRadians);
  EXPECT_DOUBLE_EQ(frame().tan_half_fov, std::tan(22.5 * kDegreesToRadians));
  // The ratio divides the angle, not its tangent: 22.5 / (4/3) = 16.875 degrees, whose tangent is
  // 0.303, while 3/4 of tan 22.5 would be 0.311.
  EXPECT_DOUBLE_EQ(frame().tan_half_fov_vertical, std::tan(16.875 * kDegreesToRadians));
}

TEST_F(CameraTest, RowKeptFromSampleToSampleGivesTheSameDirections) {
  camera().position = {1.0, -2.0, 3.0};
  camera().look_at = {4.0, 5.0, -1.0};
  // Samples along a row, a jittered one, a return to an earlier row, a fisheye view.
  const double samples[][2] = {{0.5, 0.5},    {1.5, 0.5}, {319.5, 0.5},  {7.25, 0.81},
                               {7.25, 239.5}, {3.0, 0.5}, {160.0, 120.0}};
  for (int projection : {kProjectionFlat, kProjectionFisheye}) {
    camera().projection_type = projection;
    SetUpCamera();
    // What a row carries from one sample to the next belongs to one frame, so each setup starts
    // with a fresh one.
    PrimaryRow row;
    Ray kept = primary_;
    for (const auto& sample : samples) {
      const Vector expected = Aim(sample[0], sample[1]);
      AimPrimaryRay(fixture_.view, sample[0], sample[1], kept, row);
      // Compared without tolerance: reusing a row must not change even the last bit of a
      // direction, whatever order the samples come in.
      EXPECT_EQ(kept.direction, expected) << sample[0] << ", " << sample[1];
    }
  }
}

TEST_F(CameraTest, RowsAimedAtOnceGiveTheSameDirections) {
  camera().position = {1.0, -2.0, 3.0};
  camera().look_at = {4.0, 5.0, -1.0};
  SetUpCamera();
  PrimaryRow row;
  Vector directions[40];
  // Rows in and out of order, runs past the right edge, sample positions off the centres.
  const double runs[][2] = {{0.5, 0.5}, {32.5, 0.5}, {300.5, 0.5}, {0.5, 239.5}, {17.25, 100.75}};
  for (const auto& run : runs) {
    // Nothing is clipped to the image: the run from 300.5 ends at 339.5, beyond the width of 320,
    // and still gets proper directions.
    ASSERT_TRUE(AimPrimaryRow(fixture_.view, run[0], run[1], 40, directions, row));
    for (int i = 0; i < 40; ++i) {
      const Vector expected = Aim(run[0] + i, run[1]);
      EXPECT_EQ(directions[i], expected) << run[0] + i << ", " << run[1];
    }
  }
  camera().projection_type = kProjectionFisheye;
  SetUpCamera();
  // A fisheye row is refused with false, so a caller has to be ready to aim those rays one at a
  // time.
  EXPECT_FALSE(AimPrimaryRow(fixture_.view, 0.5, 0.5, 40, directions, row));
}

TEST_F(CameraTest, FrameOfAnObliqueViewIsOrthonormal) {
  camera().position = {1.0, -2.0, 3.0};
  camera().look_at = {4.0, 5.0, -1.0};
  camera().up = {0.0, 0.0, 7.0};  // need not be of unit length
  SetUpCamera();
  const CameraFrame& f = frame();
  ExpectVectorNear(f.view_direction, Normalized({3.0, 7.0, -4.0}));
  for (const Vector& v : {f.view_direction, f.right, f.view_up}) EXPECT_NEAR(Length(v), 1.0, 1e-15);
  EXPECT_NEAR(Dot(f.right, f.view_direction), 0.0, 1e-15);
  EXPECT_NEAR(Dot(f.view_up, f.view_direction), 0.0, 1e-15);
  EXPECT_NEAR(Dot(f.right, f.view_up), 0.0, 1e-15);
  EXPECT_NEAR(f.right.z, 0.0, 1e-15);  // right stays level
  EXPECT_GT(f.view_up.z, 0.0);         // up stays up
  // View x right is minus up, which is the same as right x view = up: the frame is right-handed in
  // the order right, view, up.
  ExpectVectorNear(Cross(f.view_direction, f.right), -1.0 * f.view_up);
}

TEST_F(CameraTest, LensVectorsSpanRightAndDown) {
  camera().aperture = 0.5;
  SetUpCamera();
  // Both vectors have the length of the aperture. The second follows the image rows downwards,
  // hence the minus sign on z.
  ExpectVectorNear(frame().lens_u, {0.5, 0.0, 0.0});
  ExpectVectorNear(frame().lens_v, {0.0, 0.0, -0.5});
}

TEST_F(CameraTest, ASecondSetupGivesTheSameFrame) {
  camera().look_at = {3.0, 10.0, 2.0};
  camera().aperture = 0.25;
  SetUpCamera();
  const CameraFrame first = frame();
  // A setup that wrote scaled or normalised values back into the camera would show up here as a
  // different second frame.
  SetUpCamera();
  const CameraFrame& second = frame();
  EXPECT_EQ(first.view_direction, second.view_direction);
  EXPECT_EQ(first.right, second.right);
  EXPECT_EQ(first.view_up, second.view_up);
  EXPECT_EQ(first.lens_u, second.lens_u);
  EXPECT_EQ(first.lens_v, second.lens_v);
  EXPECT_EQ(first.tan_half_fov, second.tan_half_fov);
  EXPECT_EQ(first.tan_half_fov_vertical, second.tan_half_fov_vertical);
}

// Angle of a direction to the right of +y, and upwards from it.
double AngleRight(const Vector& d) {
  return std::atan2(d.x, d.y);
}
double AngleUp(const Vector& d) {
  return std::atan2(d.z, d.y);
}

TEST_F(CameraTest, FlatProjectionCentreEdgesAndCorners) {
  SetUpCamera();
  const double h = 22.5 * kDegreesToRadians;
  const double v = 16.875 * kDegreesToRadians;
  // At the centre both offsets from the middle are exactly zero, so the view direction comes back
  // unchanged and no tolerance is needed.
  EXPECT_EQ(Aim(160.0, 120.0), frame().view_direction);
  const Vector left = Aim(0.0, 120.0);
  EXPECT_NEAR(AngleRight(left), -h, 1e-15);
  EXPECT_NEAR(left.z, 0.0, 1e-15);
  const Vector top = Aim(160.0, 0.0);
  EXPECT_NEAR(AngleUp(top), v, 1e-15);
  EXPECT_NEAR(top.x, 0.0, 1e-15);
  const Vector top_left = Aim(0.0, 0.0);
  // On a flat image the offsets are linear in the tangent. Dividing by y undoes the scaling to
  // unit length and leaves tan h across and tan v up.
  EXPECT_NEAR(top_left.x / top_left.y, -std::tan(h), 1e-15);
  EXPECT_NEAR(top_left.z / top_left.y, std::tan(v), 1e-15);
  const Vector bottom_right = Aim(320.0, 240.0);
  EXPECT_NEAR(bottom_right.x / bottom_right.y, std::tan(h), 1e-15);
  EXPECT_NEAR(bottom_right.z / bottom_right.y, -std::tan(v), 1e-15);
  for (const Vector& d : {left, top, top_left, bottom_right}) EXPECT_NEAR(Length(d), 1.0, 1e-15);
  EXPECT_EQ(primary_.origin, camera().position);
}

TEST_F(CameraTest, FisheyeAnglesGrowLinearlyToTheEdges) {
  camera().projection_type = kProjectionFisheye;
  SetUpCamera();
  const double h = camera().half_fov;
  const double v = frame().half_fov_vertical;
  EXPECT_EQ(Aim(160.0, 120.0), frame().view_direction);
  const Vector left = Aim(0.0, 120.0);
  EXPECT_NEAR(AngleRight(left), -h, 1e-15);
  EXPECT_NEAR(left.z, 0.0, 1e-15);
  const Vector quarter = Aim(240.0, 120.0);  // halfway to the right edge: half the angle
  // This is where the projections part: a flat image would give atan(tan(22.5) / 2), about 11.7
  // degrees, and the fisheye gives 11.25.
  EXPECT_NEAR(AngleRight(quarter), h / 2.0, 1e-15);
  const Vector top = Aim(160.0, 0.0);
  EXPECT_NEAR(AngleUp(top), v, 1e-15);
  EXPECT_NEAR(top.x, 0.0, 1e-15);
  // A corner combines both angles: sin ax along right, cos ay cos ax along the view, sin ay up.
  const Vector corner = Aim(320.0, 0.0);
  EXPECT_NEAR(corner.x / corner.y, std::sin(h) / (std::cos(v) * std::cos(h)), 1e-14);
  EXPECT_NEAR(corner.z / corner.y, std::sin(v) / (std::cos(v) * std::cos(h)), 1e-14);
  EXPECT_NEAR(Length(corner), 1.0, 1e-15);
}

TEST_F(CameraTest, WithoutApertureOneRayAndNoRandomNumbers) {
  fixture_.scene.settings.background = {0.25, 0.5, 0.75};
  fixture_.Finish();
  SetUpCamera();
  const std::uint32_t before = fixture_.random.state();
  Color color;
  int depth = 0;
  TracePrimaryRay(fixture_.trace, primary_, &color, &depth);
  EXPECT_EQ(color, (Color{0.25, 0.5, 0.75}));
  EXPECT_EQ(fixture_.random.state(), before);
}

// An ambient-only ball 20 ahead; the primary ray aims at a point F of its surface near its edge.
class DepthOfFieldTest : public CameraTest {
 protected:
  void SetUp() override {
    CameraTest::SetUp();
    Surface ball;
    ball.color = {0.5, 0.25, 0.75};
    // Full ambient light makes the ball show its own colour without a light in the scene, so a ray
    // that hits gives exactly (0.5, 0.25, 0.75).
    ball.ambient = 1.0;
    fixture_.AddSphere({0.0, 20.0, 0.0}, 1.0, ball);
    fixture_.Finish();
    camera().aperture = 0.5;
    // Solves the sphere's equation for the near side at x = 0.99, giving y of about 19.86. So
    // close to the edge, a small sideways shift is enough to miss the ball.
    focus_ = {0.99, 20.0 - std::sqrt(1.0 - 0.99 * 0.99), 0.0};
  }
  Color Trace(double focal_length) {
    camera().focal_length = focal_length;
    SetUpCamera();
    // Must follow the setup, which points the ray along the view again.
    primary_.direction = Normalized(focus_);
    Color color;
    int depth = 0;
    TracePrimaryRay(fixture_.trace, primary_, &color, &depth);
    // The depth counter has to be back at its starting value once the ray is finished.
    EXPECT_EQ(depth, 0);
    return color;
  }
  Vector focus_;
};

TEST_F(DepthOfFieldTest, ThePointInFocusStaysSharp) {
  // With the focal length equal to the distance of F, rays from all over the lens meet in F and
  // hit the same spot.
  const Color sharp = Trace(Length(focus_));
  EXPECT_NEAR(sharp.red, 0.5, 1e-15);
  EXPECT_NEAR(sharp.green, 0.25, 1e-15);
  EXPECT_NEAR(sharp.blue, 0.75, 1e-15);
}

TEST_F(DepthOfFieldTest, PointsOutOfFocusBlurWithTheBackground) {
  // Focused at 5, the rays cross there and spread again. At the ball, almost 20 away, a lens
  // offset of 0.5 has grown to about 1.5 on the other side, more than the ball's radius, so some
  // rays miss.
  const Color blurred = Trace(5.0);
  EXPECT_GT(blurred.red, 0.0);
  EXPECT_LT(blurred.red, 0.5);
  EXPECT_NEAR(blurred.green, blurred.red * 0.5, 1e-15);  // a mix of the ball and black
}

TEST_F(DepthOfFieldTest, DrawsFourNumbersPerLensSampleAndRepeatsItself) {
  for (const int samples : {1, 16}) {
    camera().samples = samples;
    // Copies the generator by value. Putting the copy back later replays the same numbers, and the
    // same colour must come out.
    const Rand15 start = fixture_.random;
    const Color first = Trace(5.0);
    Rand15 expected = start;
    // Two numbers for each of the two lens axes: 16 samples use 64.
    expected.Jump(4 * static_cast<std::uint64_t>(samples));
    EXPECT_EQ(fixture_.random.state(), expected.state()) << samples;
    fixture_.random = start;
    EXPECT_EQ(Trace(5.0), first) << samples;
  }
}

TEST_F(CameraTest, LensPointsDrawOffsetThenSignForEachAxis) {
  camera().aperture = 2.0;
  SetUpCamera();
  Rand15 random(12345);
  for (int i = 0; i < 200; ++i) {
    // The copy makes the expected draws in the expected order while random is left for LensPoint.
    // Equal states afterwards show that as many numbers were used. With a = 0.3 and a negative
    // sign, the point moves 0.6 to the left.
    Rand15 copy = random;
    const double a = copy.NextUnit();
    const bool a_negative = copy.NextUnit() > 0.5;
    const double b = copy.NextUnit();
    const bool b_negative = copy.NextUnit() > 0.5;
    const Vector eye{1.0, 2.0, 3.0};
    const Vector p = LensPoint(random, frame(), eye);
    EXPECT_EQ(random.state(), copy.state());
    // lens_u is 2 along +x, lens_v is 2 along -z.
    EXPECT_NEAR(p.x - eye.x, (a_negative ? -2.0 : 2.0) * a, 1e-15);
    EXPECT_NEAR(p.y, eye.y, 1e-15);
    EXPECT_NEAR(eye.z - p.z, (b_negative ? -2.0 : 2.0) * b, 1e-15);
  }
}

TEST_F(DepthOfFieldTest, AZeroFocalLengthStillGivesAColour) {
  camera().samples = 64;
  // The point in focus now coincides with the eye, which leaves the directions poorly defined.
  // Only the absence of NaN is asked for, not a certain colour.
  const Color c = Trace(0.0);
  EXPECT_FALSE(std::isnan(c.red) || std::isnan(c.green) || std::isnan(c.blue));
}

}  // namespace
}  // namespace veltra
