// V-belt pulley: revolved profile with a hub bore and keyway.
$fn = 96;
difference() {
    rotate_extrude() polygon([[4,0],[25,0],[25,3],[20,8],[25,13],[25,16],[4,16],[4,12],[8,12],[8,4],[4,4]]);
    translate([3, -1.5, -1]) cube([3, 3, 18]);
}
