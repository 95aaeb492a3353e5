; SPDX-License-Identifier: GPL-2.0-or-later
; Tolvane Sprites: a small NES program shaped like most games' pictures, a still
; background with a few things moving over it, to measure pictures that change
; in small places.
;
; NROM-128 (mapper 0), laid out as the moving scene (scroll.s): the same
; landscape (scene.inc), its left half only, held still.
;
; Sprites: four objects of 16x16 pixels (each four of the picture unit's 8x8
; sprites, drawn with the landscape's question block, cloud, brick and ground
; pieces) that move one or two pixels a frame across and down, each at its own
; speed, and turn back at the edges of the 256x240 picture, so that in a few
; hundred frames each has touched every edge and passed the corners.
;
; Sound: none; the sound unit is switched off at power-on.

PPUCTRL   = $2000
PPUMASK   = $2001
PPUSTATUS = $2002
OAMADDR   = $2003
PPUSCROLL = $2005
PPUADDR   = $2006
PPUDATA   = $2007
OAMDMA    = $4014
APUSTATUS = $4015
APUFRAME  = $4017

OBJECTS = 4
RIGHT_MOST = 240                ; the last left edge that keeps 16 pixels on the picture
BOTTOM_MOST = 222               ; the same for the top edge, an even number for the 2-pixel steps

.include "scene.inc"

.segment "HEADER"
    .byte "NES", $1A
    .byte 1                     ; 16 KiB of program
    .byte 1                     ; 8 KiB of tiles
    .byte $01                   ; mapper 0, vertical mirroring
    .byte $00
    .res 8, $00

.segment "ZEROPAGE"
source:   .res 2
object_x: .res OBJECTS
object_y: .res OBJECTS
speed_x:  .res OBJECTS          ; two's complement steps a frame
speed_y:  .res OBJECTS

; The layout shared with the test ROM has battery RAM; this program keeps nothing there.
.segment "SRAM"

.segment "BSS"
shadow_oam: .res 256            ; copied to the picture unit's sprites in every vertical blank
.assert <shadow_oam = 0, lderror, "the sprites' copy must start a page"

.segment "CODE"

reset:
    sei
    cld
    ldx #$40
    stx APUFRAME                ; no frame interrupt from the sound unit
    ldx #$FF
    txs
    inx
    stx PPUCTRL
    stx PPUMASK
    stx $4010
    stx APUSTATUS               ; every sound channel off
    bit PPUSTATUS
@wait_first:                    ; the picture unit needs two frames to wake up
    bit PPUSTATUS
    bpl @wait_first
    txa
@clear:
    sta $0000, x
    sta $0100, x
    sta $0300, x
    sta $0400, x
    sta $0500, x
    sta $0600, x
    sta $0700, x
    inx
    bne @clear
    lda #$FF                    ; every sprite below the picture until it is placed
@hide:
    sta shadow_oam, x
    inx
    bne @hide
@wait_second:
    bit PPUSTATUS
    bpl @wait_second

    lda #$20                    ; name table 0 with its attributes: 1024 bytes
    sta PPUADDR
    lda #$00
    sta PPUADDR
    lda #<world
    sta source
    lda #>world
    sta source + 1
    ldx #4
    ldy #0
@copy:
    lda (source), y
    sta PPUDATA
    iny
    bne @copy
    inc source + 1
    dex
    bne @copy

    lda #$3F                    ; background and sprite palettes
    sta PPUADDR
    lda #$00
    sta PPUADDR
    ldx #0
@palette:
    lda palette, x
    sta PPUDATA
    inx
    cpx #32
    bne @palette

    ldx #OBJECTS - 1
@start:
    lda start_x, x
    sta object_x, x
    lda start_y, x
    sta object_y, x
    lda start_speed_x, x
    sta speed_x, x
    lda start_speed_y, x
    sta speed_y, x
    dex
    bpl @start
    jsr place_sprites

@wait_third:                    ; start showing at the top of a frame
    bit PPUSTATUS
    bpl @wait_third
    jsr show
    lda #%00011110              ; background and sprites on, their leftmost 8 pixels too
    sta PPUMASK
@idle:
    jmp @idle

nmi:
    pha
    txa
    pha
    tya
    pha
    jsr show
    jsr move_objects
    jsr place_sprites
    pla
    tay
    pla
    tax
    pla
irq:
    rti

; The sprites placed last go to the picture unit; the view stays at the top left,
; with the interrupt at every vertical blank.
show:
    lda #0
    sta OAMADDR
    lda #>shadow_oam
    sta OAMDMA
    lda #0
    sta PPUSCROLL
    sta PPUSCROLL
    lda #%10000000
    sta PPUCTRL
    rts

; Each object a step on; one that reaches an edge turns back. The starts and the
; edges are even and the steps one or two, so an object meets each edge exactly.
move_objects:
    ldx #OBJECTS - 1
@next:
    lda object_x, x
    clc
    adc speed_x, x
    sta object_x, x
    beq @turn_x
    cmp #RIGHT_MOST
    bne @y
@turn_x:
    lda #0
    sec
    sbc speed_x, x
    sta speed_x, x
@y:
    lda object_y, x
    clc
    adc speed_y, x
    sta object_y, x
    beq @turn_y
    cmp #BOTTOM_MOST
    bne @done
@turn_y:
    lda #0
    sec
    sbc speed_y, x
    sta speed_y, x
@done:
    dex
    bpl @next
    rts

; Each object's four sprites into the shadow sprites: top left, top right,
; bottom left, bottom right, the piece's four tiles in that order.
place_sprites:
    ldx #OBJECTS - 1
    ldy #0
@object:
    lda object_y, x
    sec
    sbc #1                      ; a sprite shows one line below its Y
    sta shadow_oam, y
    sta shadow_oam + 4, y
    clc
    adc #8
    sta shadow_oam + 8, y
    sta shadow_oam + 12, y
    lda object_tile, x
    sta shadow_oam + 1, y
    clc
    adc #1
    sta shadow_oam + 5, y
    adc #1
    sta shadow_oam + 9, y
    adc #1
    sta shadow_oam + 13, y
    txa                         ; palette n for object n
    sta shadow_oam + 2, y
    sta shadow_oam + 6, y
    sta shadow_oam + 10, y
    sta shadow_oam + 14, y
    lda object_x, x
    sta shadow_oam + 3, y
    sta shadow_oam + 11, y
    clc
    adc #8
    sta shadow_oam + 7, y
    sta shadow_oam + 15, y
    tya
    clc
    adc #16
    tay
    dex
    bpl @object
    rts

.segment "RODATA"

; The moving scene's colours behind, then a palette of each object's own.
palette:
    .byte $21, $30, $3C, $0F
    .byte $21, $2A, $1A, $0F
    .byte $21, $27, $17, $0F
    .byte $21, $3A, $19, $0F
    .byte $21, $28, $16, $0F
    .byte $21, $30, $11, $0F
    .byte $21, $36, $06, $0F
    .byte $21, $24, $14, $0F

; Tiles of the question block, cloud, bricks and ground pieces (PIECES' order, four tiles each).
object_tile:   .byte 12 * 4, 2 * 4, 11 * 4, 13 * 4
start_x:       .byte 40, 200, 120, 16
start_y:       .byte 30, 100, 180, 60
start_speed_x: .byte 1, <-2, 2, <-1
start_speed_y: .byte 2, 1, <-1, <-2

world:
    name_table 0

.segment "VECTORS"
    .addr nmi, reset, irq

.segment "CHARS"
.include "scene_tiles.inc"
