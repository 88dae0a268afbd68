# Simulated router: the image check answers from the root (sim/answers/platform_check_image).
platform_check_image() {
    tq-sim-stub platform_check_image "$@"
}
