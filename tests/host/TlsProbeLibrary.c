/* A library the leak-check test loads at run time: each thread that touches it gets a dynamic TLS block of
   its own, as it would of a GL driver. */
__thread char gProbeBlock[48];

char* TlsProbeTouch(void) {
    gProbeBlock[0] = 1;
    return gProbeBlock;
}
