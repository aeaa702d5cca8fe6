#pragma once
// The estimator's enumerations (dorvak_ransac.h): its motion models, motion orders and samplers. Standard
// headers only.

// The models of a pose's motion over the frame (dorvak_ransac.h gives their equations).
enum class DorvakMotion { Linearised, Exact, CameraCentred };

// How the estimator draws its minimal samples.
//   Auto      the estimator's choice: today Band, with or without angularVelocity
//   Band      three points read at nearly the same time (neighbours in row order), solved as one
//             global-shutter camera; with angularVelocity their rays are derotated first
//   SixPoint  six points through the rolling-shutter six-point solver (dorvak)
enum class DorvakSampler { Auto, Band, SixPoint };

// Which motion over the frame a pose may have (the model above holds within each order):
//   Still         a global-shutter camera: w = t = a = 0
//   Constant      one angular velocity w and velocity t over the frame (a = 0)
//   Accelerating  the angular velocity changes along the frame, w(s) = w + s a (t constant): the
//                 rotation at line offset s is that of the integral s w + s^2 a / 2
//   Auto          the estimator's choice: the simplest of the three that the inliers do not
//                 reject (docs/estimator.md gives the rule)
enum class DorvakMotionOrder { Auto, Still, Constant, Accelerating };
