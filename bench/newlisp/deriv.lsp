; Symbolic differentiation: builds a fresh derivative of the same expression again and
; again with cons, list and map, keeping almost nothing alive. The expression is
; differentiated 120000 times.
; Expected result:
; (+ (* (* 3 x x) (+ (/ 0 3) (/ 1 x) (/ 1 x))) (* (* a x x) (+ (/ 0 a) (/ 1 x) (/ 1 x)))
;    (* (* b x) (+ (/ 0 b) (/ 1 x))) 0)
(define (report result expected)
  (println (string result))
  (println (if (= result expected) "ok" "WRONG")))

(define (deriv-aux a) (list '/ (deriv a) a))

(define (deriv a)
  (cond ((atom? a) (if (= a 'x) 1 0))
        ((= (first a) '+) (cons '+ (map deriv (rest a))))
        ((= (first a) '-) (cons '- (map deriv (rest a))))
        ((= (first a) '*) (list '* a (cons '+ (map deriv-aux (rest a)))))
        ((= (first a) '/)
         (list '-
               (list '/ (deriv (nth 1 a)) (nth 2 a))
               (list '/ (nth 1 a) (list '* (nth 2 a) (nth 2 a) (deriv (nth 2 a))))))
        (true 'error)))

(define (repeat-deriv n)
  (let ((r nil))
    (dotimes (i n) (setq r (deriv '(+ (* 3 x x) (* a x x) (* b x) 5))))
    r))

(report (repeat-deriv 120000)
        '(+ (* (* 3 x x) (+ (/ 0 3) (/ 1 x) (/ 1 x)))
            (* (* a x x) (+ (/ 0 a) (/ 1 x) (/ 1 x)))
            (* (* b x) (+ (/ 0 b) (/ 1 x)))
            0))
(exit)
