#pragma once
// The estimator's enumerations (dorvak_ransac.h): its motion models and samplers. Standard
// headers only.

// The models of a pose's motion over the frame (dorvak_ransac.h gives their equations).
enum class DorvakMotion { Linearised, Exact, CameraCentred };

// How the estimator draws its minimal samples.
//   Auto      the estimator's choice: today Band, with or without angularVelocity
//   Band      three points read at nearly the same time (neighbours in row order), solved as one
//             global-shutter camera; with angularVelocity their rays are derotated first
//   SixPoint  six points through the rolling-shutter six-point solver (dorvak)
enum class DorvakSampler { Auto, Band, SixPoint };
