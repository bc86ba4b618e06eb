// Token codes of the scene language. Keywords that share a meaning share a code.
#pragma once

namespace veltra {

enum TokenCode : int {
  kTokenEnd = -1,  // end of the file
  kTokenWord = 0,  // a word the keyword table does not hold
  kTokenNumber = 1,
  kTokenOpenBrace = 10,   // {
  kTokenCloseBrace = 11,  // }
  kTokenOpenAngle = 12,   // <
  kTokenCloseAngle = 13,  // >
  kTokenHash = 14,        // #
  kTokenQuote = 15,       // the string delimiter "

  // Top-level directives.
  kTokenInclude = 4,
  kTokenDeclare = 5,

  // Camera and light parameters.
  kTokenCamera = 100,
  kTokenPosition = 101,
  kTokenLookAt = 102,
  kTokenUp = 103,
  kTokenFov = 104,
  kTokenRatio = 105,
  kTokenAperture = 106,
  kTokenFocalLength = 107,
  kTokenSamples = 108,
  kTokenLight = 109,
  kTokenProjectionType = 110,
  kTokenAttenuationType = 111,
  kTokenShadowType = 112,
  kTokenLightSamples = 113,
  kTokenCameraSamples = 114,
  kTokenCameraIndex = 115,
  kTokenLightType = 116,
  kTokenMinAngle = 117,
  kTokenMaxAngle = 118,
  kTokenDirection = 119,
  kTokenTarget = 120,
  kTokenFocalPoint = 121,

  // Settings.
  kTokenSettings = 200,
  kTokenBackground = 201,
  kTokenResolution = 202,  // also "display"
  kTokenOutputType = 203,
  kTokenOutputName = 204,
  kTokenJitter = 205,        // also "aa_jitter"
  kTokenAntialiasing = 206,  // also "aa_type"
  kTokenAaDistance = 207,
  kTokenHazeColor = 208,
  kTokenHazeFactor = 209,
  kTokenJpegQuality = 210,
  kTokenInputName = 211,
  kTokenGlobalIllumination = 212,
  kTokenDistribution = 213,
  kTokenBrightness = 214,
  kTokenHammersley = 215,
  kTokenHalton = 216,

  // Surface.
  kTokenSurface = 300,
  kTokenReflection = 301,
  kTokenRefraction = 302,
  kTokenRefractionIndex = 303,
  kTokenColor = 304,
  kTokenAmbient = 305,
  kTokenBrilliance = 306,
  kTokenRoughness = 307,
  kTokenDiffuse = 308,
  kTokenSpecular = 309,
  kTokenReflectionType = 310,
  kTokenReflectionSamples = 311,
  kTokenReflectionRadius = 312,

  // Objects.
  kTokenPlane = 400,
  kTokenNormal = 401,
  kTokenDistance = 402,
  kTokenSphere = 500,
  kTokenCenter = 501,
  kTokenRadius = 502,
  kTokenCone = 600,
  kTokenBase = 601,
  kTokenCap = 602,
  kTokenBaseRadius = 603,
  kTokenCapRadius = 604,
  kTokenRing = 700,
  kTokenInternalRadius = 701,
  kTokenExternalRadius = 702,
  kTokenDisc = 704,
  kTokenPolygon = 800,
  kTokenVertex = 801,
  kTokenCylinder = 900,
  kTokenTriangle = 901,
  kTokenPatch = 902,
  kTokenSmoothTriangle = 903,

  // Accepted by no block.
  kTokenModify = 1000,
  kTokenMove = 1001,
  kTokenRotate = 1002,
  kTokenScale = 1003,
};

}  // namespace veltra
