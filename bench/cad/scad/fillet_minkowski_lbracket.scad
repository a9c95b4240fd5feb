// L-shaped profile rounded with a small cylinder (Minkowski in 2D), then extruded.
linear_extrude(height=20) minkowski() {
    polygon([[0,0],[30,0],[30,4],[4,4],[4,30],[0,30]]);
    circle(r=1.5, $fn=16);
}
