// The capture device that the program itself defines beside its application object.
#include "capture/capture_state.h"

cv::VideoCapture videoCapture;
